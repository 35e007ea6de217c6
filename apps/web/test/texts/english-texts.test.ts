// Every text of ours a person reads in the editor and its pages is Chinese, or one of the English
// texts the design keeps (README.md's list). The sources' interface texts are read here: JSX text,
// the attributes shown or read aloud, and the toasts' titles and descriptions; a text of a template
// or a JSX expression counts by its pieces. The `texts` journey reads the rendered screens the same way.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { SOURCE_DIR } from '../theme/contrast-table.mjs';
import { isEnglish, isKept, keptEnglishTexts, unkeptEnglish } from './kept-english.mjs';

/** Attributes and component props whose text a person sees or hears. */
const SHOWN_ATTRIBUTES = new Set(['aria-label', 'aria-description', 'aria-valuetext', 'title', 'placeholder', 'alt', 'label', 'description', 'tooltip', 'text', 'message']);
/** Calls that show their text arguments (and an options object's `description`). */
const TOAST_CALL = /(^|\.)toast(\.(success|error|warning|info|message|loading))?$/;

const ENTITIES: Record<string, string> = { quot: '"', amp: '&', lt: '<', gt: '>', apos: "'", '#39': "'" };
const decode = (text: string) => text.replace(/&(quot|amp|lt|gt|apos|#39);/g, (_m, name: string) => ENTITIES[name]!);

function sources(dir: string, pick: (file: string) => boolean): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'generated' ? [] : sources(path, pick);
    return pick(path) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

/** The literal pieces of a string expression: a string, each side of a conditional, a template's parts. */
function pieces(node: ts.Node): string[] {
  if (ts.isParenthesizedExpression(node)) return pieces(node.expression);
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return [node.text];
  if (ts.isTemplateExpression(node)) return [node.head.text, ...node.templateSpans.map((span) => span.literal.text)];
  if (ts.isConditionalExpression(node)) return [...pieces(node.whenTrue), ...pieces(node.whenFalse)];
  if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.BarBarToken) return [...pieces(node.left), ...pieces(node.right)];
  return [];
}

/** The interface texts of one source file, each with its line. */
function shownTexts(file: string): Array<{ text: string; at: string }> {
  const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: Array<{ text: string; at: string }> = [];
  const add = (node: ts.Node, texts: string[]) => {
    const at = `${relative(SOURCE_DIR, file)}:${source.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
    for (const text of texts) if (text.trim()) found.push({ text: decode(text), at });
  };
  const visit = (node: ts.Node) => {
    if (ts.isJsxText(node)) add(node, [node.text]);
    else if (ts.isJsxAttribute(node) && SHOWN_ATTRIBUTES.has(node.name.getText()) && node.initializer) {
      const value = ts.isJsxExpression(node.initializer) ? node.initializer.expression : node.initializer;
      if (value) add(node, pieces(value));
    } else if (ts.isJsxExpression(node) && node.expression && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) {
      add(node, pieces(node.expression));
    } else if (ts.isCallExpression(node) && TOAST_CALL.test(node.expression.getText())) {
      for (const arg of node.arguments) {
        add(arg, pieces(arg));
        if (ts.isObjectLiteralExpression(arg))
          for (const member of arg.properties)
            if (ts.isPropertyAssignment(member) && member.name.getText() === 'description') add(member, pieces(member.initializer));
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

describe('the texts a person reads', () => {
  const kept = keptEnglishTexts();

  it('tells English from Chinese and finds a kept text with its values filled in, or a piece of one', () => {
    const list = keptEnglishTexts("## English texts the design keeps\n\n- Somewhere: `Delete '{name}'?`, `Cancel`\n  `Bookmark at {n}s`\n\n## Next\n\n- Else: `Other`\n");
    expect(list).toEqual([
      { text: "Delete '{name}'?", where: 'Somewhere' },
      { text: 'Cancel', where: 'Somewhere' },
      { text: 'Bookmark at {n}s', where: 'Somewhere' },
    ]);
    const shown = ["Delete 'My cut'?", 'Delete', 'Cancel ', 'Bookmark at 1.5s', 'Bookmark at once', '请使用 Chrome 浏览器', '24 fps', '120 ms', '197ae4fb', '#1c3bc4', 'Other', 'Saved'];
    expect(unkeptEnglish(shown, list)).toEqual(['Bookmark at once', 'Other', 'Saved']);
  });

  it('README lists the kept texts with where each shows', () => {
    expect(kept.length).toBeGreaterThan(100);
    for (const { text } of kept) expect(isEnglish(text) || /^\{/.test(text), text).toBe(true);
  });

  it('the sources show no English text of ours that the list does not keep', () => {
    const files = [
      ...sources(join(SOURCE_DIR, 'ui'), (f) => f.endsWith('.tsx')),
      ...sources(join(SOURCE_DIR, 'app'), (f) => f.endsWith('.tsx')),
      ...sources(SOURCE_DIR, (f) => /\.tsx?$/.test(f) && /\btoast\b/.test(readFileSync(f, 'utf8'))),
    ];
    const unkept = [...new Set(files)].flatMap(shownTexts).filter(({ text }) => isEnglish(text) && !isKept(text, kept));
    expect(unkept.map(({ text, at }) => `${at}: ${text.trim()}`)).toEqual([]);
  });
});
