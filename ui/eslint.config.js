// The interface's linter: ESLint's and TypeScript's recommended rules and the
// two rules of React hooks. A finding is fixed, or suppressed where it stands
// with `// eslint-disable-next-line rule -- why`.
//
// Not the plugin's whole recommended set: its other rules judge components by
// what the React Compiler could memoise, and this interface is not compiled
// by it.
//
// The folders' boundaries are rules too (see boundaryZones below): a feature
// never reaches into another, features sit below the shell, and the shared
// kit runs one way, lib → api → components; no module imports itself back
// through a loop. And only an api module calls the server (see clientZones).
// A function is held to the server's 120 lines (see functionBound).
import { readdirSync } from 'node:fs'
import { dirname, isAbsolute, join, relative, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import js from '@eslint/js'
import { defineConfig } from 'eslint/config'
import { createNodeResolver, importX } from 'eslint-plugin-import-x'
import reactHooks from 'eslint-plugin-react-hooks'
import tseslint from 'typescript-eslint'

const here = dirname(fileURLToPath(import.meta.url))
const src = join(here, 'src')
const features = readdirSync(join(src, 'features'), { withFileTypes: true })
  .filter((d) => d.isDirectory())
  .map((d) => d.name)

/**
 * Zones for `import-x/no-restricted-paths`, paths from ui/. Each feature's
 * folder is closed to every other feature (only the files directly under
 * features/, the registry and tests that render several pages, name them);
 * what two features share lives in components/ or lib/. The app's shell
 * (layout/, auth/, update/) sits above the features, and below them the kit:
 * components/ may use api/ and lib/, api/ may use lib/, lib/ neither.
 */
const shell = ['./src/layout', './src/auth', './src/update']
const above = {
  features: shell,
  components: ['./src/features', ...shell],
  api: ['./src/components', './src/features', ...shell],
  lib: ['./src/api', './src/components', './src/features', ...shell],
}
export const boundaryZones = [
  ...features.map((f) => ({
    target: `./src/features/${f}`,
    from: './src/features',
    except: [`./${f}`],
    message: 'Features do not import each other: what two features share belongs in components/ or lib/.',
  })),
  ...Object.entries(above).flatMap(([zone, froms]) =>
    froms.map((from) => ({
      target: `./src/${zone}`,
      from,
      message: `${zone}/ sits below ${from.slice('./src/'.length)}/: move what both need down, or the importing code up.`,
    })),
  ),
]

/**
 * The raw client (api/client.ts) is imported only by the api modules: the
 * files of api/ and each folder's api.ts, where every call is typed and
 * named and its route written once. A component or a page of the shell
 * calls those functions; the tests, which mock the client, are left out
 * (see the config below). lib/ may not reach api/ at all: its zone says so.
 */
const client = './src/api/client.ts'
const clientTargets = ['features', 'components', 'layout', 'auth', 'update', 'stores', 'i18n', 'boot.tsx', 'main.tsx']
export const clientZones = clientTargets.map((target) => ({
  target: `./src/${target}`,
  from: client,
  message: "Only an api module calls the server: put the call in the folder's api.ts and import it from there.",
}))
const apiModulesAndTests = ['src/api/**', 'src/**/api.ts', 'src/**/*.test.{ts,tsx}', 'src/test/**']

// Whether a file lies in a zone's folder (a path from ui/).
const inFolder = (file, folder) => {
  const rel = relative(resolve(here, folder), file)
  return rel !== '..' && !rel.startsWith(`..${sep}`) && !isAbsolute(rel)
}

// vi.mock and its kin name a module too: a test mocking another feature's
// module leans on it as much as an import does. The import rule does not see
// these calls, so this one applies the same zones to their paths.
const mockZones = {
  meta: { type: 'problem', schema: [{ type: 'array' }], messages: { zone: '{{message}}' } },
  create(context) {
    const zones = context.options[0] ?? []
    const file = context.filename
    const mine = zones.filter((z) => inFolder(file, z.target))
    if (mine.length === 0) return {}
    const named = new Set(['mock', 'doMock', 'unmock', 'doUnmock', 'importActual', 'importMock'])
    return {
      CallExpression(node) {
        const c = node.callee
        if (c.type !== 'MemberExpression' || c.object.type !== 'Identifier' || c.object.name !== 'vi') return
        if (c.property.type !== 'Identifier' || !named.has(c.property.name)) return
        const arg = node.arguments[0]
        if (!arg || arg.type !== 'Literal' || typeof arg.value !== 'string' || !arg.value.startsWith('.')) return
        const target = resolve(dirname(file), arg.value)
        for (const z of mine) {
          if (!inFolder(target, z.from)) continue
          if ((z.except ?? []).some((e) => inFolder(target, join(z.from, e)))) continue
          context.report({ node: arg, messageId: 'zone', data: { message: z.message } })
          return
        }
      },
    }
  },
}

/**
 * A function is held to 120 lines, as the server's are (.clang-tidy), blank
 * lines and comments included: a longer component is split into named
 * pieces, each a component or hook named for what it does. A test file's
 * describe is a list of cases, not a function, so tests are left out.
 */
export const functionBound = ['error', { max: 120, skipBlankLines: false, skipComments: false, IIFEs: true }]

// Files whose components were written before the bound and are still longer;
// each leaves this list when it is split, and none joins it.
export const notYetSplit = [
  'src/auth/PasswordDialog.tsx',
  'src/components/DataTable.tsx',
  'src/components/DateField.tsx',
  'src/components/Modal.tsx',
  'src/components/SelectField.tsx',
  'src/components/document/LineGrid.tsx',
  'src/components/document/useDocForm.ts',
  'src/components/import/ImportExcelDialog.tsx',
  'src/components/master/SimpleMasterPage.tsx',
  'src/components/partners/PartnerPage.tsx',
  'src/features/audit-logs/AuditLogsPage.tsx',
  'src/features/daily-lock/DailyLockPage.tsx',
  'src/features/dashboard/DashboardPage.tsx',
  'src/features/debt-netting/DebtNettingPage.tsx',
  'src/features/debt-reports/StatementPage.tsx',
  'src/features/deposits/DepositDetail.tsx',
  'src/features/deposits/DepositForm.tsx',
  'src/features/employees/EmployeesPage.tsx',
  'src/features/opening-stock/OpeningLineDialog.tsx',
  'src/features/opening-stock/OpeningStockPage.tsx',
  'src/features/period-lock/PeriodLockPage.tsx',
  'src/features/permissions/PermissionsPage.tsx',
  'src/features/products/ProductsPage.tsx',
  'src/features/purchases/PurchaseForm.tsx',
  'src/features/purchases/PurchaseTotals.tsx',
  'src/features/purchases/purchaseColumns.tsx',
  'src/features/quotations/ConvertDialog.tsx',
  'src/features/quotations/QuotationForm.tsx',
  'src/features/receipts-payments/VoucherDialog.tsx',
  'src/features/receipts-payments/VoucherLinesEditor.tsx',
  'src/features/returns/ReturnForm.tsx',
  'src/features/returns/returnColumns.tsx',
  'src/features/sales/SaleTotals.tsx',
  'src/features/settings/AdminTools.tsx',
  'src/features/settings/BackupPanel.tsx',
  'src/features/settings/ConfigCards.tsx',
  'src/features/settings/SettingsPage.tsx',
  'src/features/settings/VatRepairPanel.tsx',
  'src/features/stock-adjustments/AdjustmentForm.tsx',
  'src/features/stock-count/StockCountPage.tsx',
  'src/features/stock-reports/InventoryPages.tsx',
  'src/features/transfers/TransferForm.tsx',
  'src/features/transfers/transferLines.tsx',
  'src/features/units/UnitsPage.tsx',
  'src/layout/Header.tsx',
  'src/layout/Sidebar.tsx',
  'src/update/UpdateNotice.tsx',
]

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'import-x': importX, mervane: { rules: { 'mock-zones': mockZones } } },
    settings: {
      // The rules read the imported files too (for loops): TypeScript ones, with its parser.
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.json'] })],
    },
    rules: {
      'import-x/no-restricted-paths': ['error', { basePath: here, zones: boundaryZones }],
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'mervane/mock-zones': ['error', boundaryZones],
    },
  },
  {
    // The same zones, and for every file but the api modules and the tests
    // the client's too: a later entry's options replace the earlier ones.
    files: ['src/**/*.{ts,tsx}'],
    ignores: apiModulesAndTests,
    rules: {
      'import-x/no-restricted-paths': ['error', { basePath: here, zones: [...boundaryZones, ...clientZones] }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}', 'src/test/**', ...notYetSplit],
    rules: { 'max-lines-per-function': functionBound },
  },
  {
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // `let [a, b] = ...` with only b reassigned stays one statement.
      'prefer-const': ['error', { destructuring: 'all' }],
      // A leading underscore names a parameter a signature needs but the
      // body does not use (a mock's arguments).
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
)
