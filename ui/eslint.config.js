// The interface's linter: ESLint's and TypeScript's recommended rules and the
// two rules of React hooks. A finding is fixed, or suppressed where it stands
// with `// eslint-disable-next-line rule -- why`.
//
// Not the plugin's whole recommended set: its other rules judge components by
// what the React Compiler could memoise, and this interface is not compiled
// by it.
import js from '@eslint/js'
import { defineConfig } from 'eslint/config'
import reactHooks from 'eslint-plugin-react-hooks'
import tseslint from 'typescript-eslint'

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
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
