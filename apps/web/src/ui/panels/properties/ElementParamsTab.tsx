// A parameter tab of the properties panel: one collapsible section holding a field per listed
// parameter, each previewed while edited, one undo step when done, and keyframed at the playhead.
'use client';

import { resolveAnimationPathValueAtTime } from '@/model/animation/evaluate';
import { useEditor } from '@/editor/core/use-editor';
import { Section, SectionContent, SectionFields, SectionHeader, SectionTitle } from '@/ui/kit/section';
import { getElementParamDefinitions, readElementParam, writeElementParam, type ParamElementKind } from '@/model/params/element-params';
import type { ParamDefinition, ParamValue, ParamValues } from '@/model/params/types';
import type { TimelineElement } from '@/model/timeline/types';
import { PropertyParamField } from './ParamField';
import { keyframedParamActions, useElementPlayhead } from './use-keyframed-param';

/** The parameters a tab shows: the listed ones in registry order whose dependencies hold on the base values. */
export function visibleParams(element: TimelineElement, paramKeys: ReadonlyArray<string>): ParamDefinition[] {
  const base: ParamValues = element.params ?? {};
  return getElementParamDefinitions(element.type as ParamElementKind)
    .filter((d) => paramKeys.includes(d.key))
    .filter((d) => (d.dependencies ?? []).every((dep) => readElementParam(base, dep.param) === dep.equals));
}

export function ElementParamsTab({
  element,
  trackId,
  paramKeys,
  sectionKey,
  title,
}: {
  element: TimelineElement;
  trackId: string;
  paramKeys: ReadonlyArray<string>;
  sectionKey: string;
  title: string;
}) {
  const editor = useEditor();
  const { localTime, isPlayheadWithinElementRange } = useElementPlayhead(element.startTime, element.duration);
  const base: ParamValues = element.params ?? {};
  return (
    <Section sectionKey={`${element.id}:${sectionKey}`} collapsible>
      <SectionHeader>
        <SectionTitle>{title}</SectionTitle>
      </SectionHeader>
      <SectionContent>
        <SectionFields>
          {visibleParams(element, paramKeys).map((param) => {
            const baseValue = (readElementParam(base, param.key) ?? param.default) as ParamValue;
            const value = resolveAnimationPathValueAtTime(element.animations, param.key, localTime, baseValue) as ParamValue;
            const edit = keyframedParamActions(editor, {
              param,
              trackId,
              elementId: element.id,
              animations: element.animations,
              propertyPath: param.key,
              localTime,
              isPlayheadWithinElementRange,
              resolvedValue: value,
              buildBaseUpdate: (next, committed) => ({ params: writeElementParam(committed.params ?? {}, param.key, next) }),
            });
            const keyframe =
              param.keyframable === false ? undefined : { isActive: edit.isKeyframedAtTime, isDisabled: !isPlayheadWithinElementRange, onToggle: edit.toggleKeyframe };
            return (
              <PropertyParamField
                key={param.key}
                param={param}
                value={value}
                intent={edit.intent}
                keyframe={keyframe}
                element={{ trackId, elementId: element.id }}
              />
            );
          })}
        </SectionFields>
      </SectionContent>
    </Section>
  );
}
