// The linter holds a function to 120 lines (eslint.config.js, functionBound):
// these cases prove it refuses one line more, by linting a file placed in a
// folder without writing it there.
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { ESLint } from 'eslint'
import { describe, expect, it } from 'vitest'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..')
const eslint = new ESLint({ cwd: ui })
const rule = 'max-lines-per-function'

/** A component of `lines` lines, its first and last included. */
function component(lines: number): string {
  const body = Array.from({ length: lines - 3 }, (_, i) => `  const v${i} = ${i}`)
  return ['export function Long() {', ...body, '  return v0', '}'].join('\n')
}

/** A test file whose one describe runs `lines` lines. */
function suite(lines: number): string {
  const cases = Array.from({ length: lines - 2 }, (_, i) => `  it('case ${i}', () => {})`)
  return ["import { describe, it } from 'vitest'", "describe('many', () => {", ...cases, '})'].join('\n')
}

async function refused(path: string, text: string): Promise<boolean> {
  const [result] = await eslint.lintText(text, { filePath: join(ui, 'src', path) })
  return result.messages.some((m) => m.ruleId === rule)
}

// The first lint loads the parser: slow on a busy machine.
describe('the linter holds a function to 120 lines', { timeout: 60_000 }, () => {
  it.each([
    { name: 'a component of 121 lines', path: 'features/units/Long.tsx', text: component(121), refused: true },
    { name: 'a hook file of 121 lines', path: 'components/document/useLong.ts', text: component(121), refused: true },
    { name: 'a component of 120 lines', path: 'features/units/Long.tsx', text: component(120), refused: false },
    { name: "a test file's long describe", path: 'features/units/long.test.tsx', text: suite(200), refused: false },
  ])('$name', async ({ path, text, refused: expected }) => {
    expect(await refused(path, text)).toBe(expected)
  })
})
