// The folders' boundaries are the linter's zones (eslint.config.js): these
// cases prove it refuses an import across them, by linting a file placed in
// a folder without writing it there. The whole tree is held to the same
// rules by `npm run lint`.
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { ESLint } from 'eslint'
import { describe, expect, it } from 'vitest'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..')
const eslint = new ESLint({ cwd: ui })
const boundaryRules = new Set(['import-x/no-restricted-paths', 'import-x/no-cycle', 'mervane/mock-zones'])

/** The boundary rules that refuse `text` placed at `path` (from ui/src), one per finding. */
async function refusals(path: string, text: string): Promise<string[]> {
  const [result] = await eslint.lintText(text, { filePath: join(ui, 'src', path) })
  return result.messages.map((m) => m.ruleId ?? m.message).filter((r) => boundaryRules.has(r))
}

const zone = 'import-x/no-restricted-paths'

// The first lint loads the parser and reads the imported files: slow on a busy machine.
describe('the linter refuses an import across a boundary', { timeout: 60_000 }, () => {
  it.each([
    {
      name: 'a feature importing a sibling feature',
      path: 'features/suppliers/SuppliersPage.tsx',
      text: "export { CustomersPage } from '../customers/CustomersPage'",
      rules: [zone],
    },
    {
      name: 'from a nested folder',
      path: 'features/sales/parts/Totals.tsx',
      text: "export * from '../../cash-reports/PnlByOrderPage'",
      rules: [zone],
    },
    {
      name: 'a lazy import',
      path: 'features/products/ProductsPage.tsx',
      text: "export const load = () => import('../customers/CustomersPage')",
      rules: [zone],
    },
    {
      name: "a mock of another feature's module in a test",
      path: 'features/sales/sales.test.tsx',
      text: "vi.mock('../purchases/api', () => ({}))",
      rules: ['mervane/mock-zones'],
    },
    {
      name: 'a feature importing the layout',
      path: 'features/sales/SalesPage.tsx',
      text: "export { MAIN_NAV } from '../../layout/pages'",
      rules: [zone],
    },
    {
      name: 'lib importing components',
      path: 'lib/format.ts',
      text: "export { Button } from '../components/Button'",
      rules: [zone],
    },
    {
      name: 'lib importing api',
      path: 'lib/format.ts',
      text: "export { api } from '../api/client'",
      rules: [zone],
    },
    {
      name: 'api importing components',
      path: 'api/hooks.ts',
      text: "export { Button } from '../components/Button'",
      rules: [zone],
    },
    {
      name: 'a loop of imports',
      path: 'components/Button.tsx',
      text: "export { ConfirmDialog } from './ConfirmDialog'",
      rules: ['import-x/no-cycle'],
    },
    {
      name: 'its own files, its own mocks and the shared kit',
      path: 'features/sales/SalesPage.tsx',
      text: [
        "export { SalesPage } from './SalesPage'",
        "export { Button } from '../../components/Button'",
        "export { formatNumber } from '../../lib/format'",
        "export type { PageEntry } from '../../lib/pageEntry'",
        "export * from '../sales/api'",
        "vi.mock('./api', () => ({}))",
      ].join('\n'),
      rules: [],
    },
    {
      name: 'the registry at the top of features/',
      path: 'features/registry.tsx',
      text: "export const load = () => import('./sales/SalesPage')",
      rules: [],
    },
    {
      name: 'the layout importing a feature and the kit',
      path: 'layout/PageHost.tsx',
      text: "export { pageComponent } from '../features/registry'\nexport { useApiGet } from '../api/hooks'",
      rules: [],
    },
    {
      name: 'a component of the kit importing the raw client',
      path: 'components/document/frame.ts',
      text: "export { api } from '../../api/client'",
      rules: [zone],
    },
    {
      name: 'a page of the shell importing the raw client',
      path: 'auth/SignIn.tsx',
      text: "export { api, payload } from '../api/client'",
      rules: [zone],
    },
    {
      name: "a feature's page importing the raw client lazily",
      path: 'features/sales/SalesPage.tsx',
      text: "export const load = () => import('../../api/client')",
      rules: [zone],
    },
    ...[
      { path: 'features/sales/api.ts', text: "export { api } from '../../api/client'" },
      { path: 'components/master/api.ts', text: "export { api } from '../../api/client'" },
      { path: 'api/hooks.ts', text: "export { api } from './client'" },
      { path: 'features/sales/sales.test.tsx', text: "export { api } from '../../api/client'" },
    ].map(({ path, text }) => ({ name: `the raw client in ${path}`, path, text, rules: [] })),
  ])('$name', async ({ path, text, rules }) => {
    expect(await refusals(path, text)).toEqual(rules)
  })
})
