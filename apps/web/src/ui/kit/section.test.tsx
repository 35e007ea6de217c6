// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { resetSectionMemory, Section, SectionContent, SectionHeader, SectionTitle } from './section';

afterEach(cleanup);

function Panel() {
  return (
    <Section sectionKey="transform" collapsible>
      <SectionHeader>
        <SectionTitle>Transform</SectionTitle>
      </SectionHeader>
      <SectionContent>fields</SectionContent>
    </Section>
  );
}

describe('Section', () => {
  it('remembers a collapsed keyed section across remounts until the page reloads', () => {
    const first = render(<Panel />);
    fireEvent.click(screen.getByLabelText('Collapse section'));
    expect(screen.getByLabelText('Expand section')).toBeTruthy();
    first.unmount();
    const second = render(<Panel />);
    expect(screen.getByLabelText('Expand section')).toBeTruthy();
    second.unmount();
    resetSectionMemory(); // what a reload does
    render(<Panel />);
    expect(screen.getByLabelText('Collapse section')).toBeTruthy();
  });
});
