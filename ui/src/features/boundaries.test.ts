// Features never reach into each other's folders: what two features share
// lives in components/ or lib/. Only files directly under features/ (the
// registry, tests that render several pages together) may name a feature.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, normalize, relative, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const featuresDir = dirname(fileURLToPath(import.meta.url))

/** Every module a file names: static and dynamic imports, re-exports and mocks. */
function specifiers(text: string): string[] {
  const out: string[] = []
  const patterns = [
    /\b(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\b(?:import|vi\.mock)\s*\(\s*['"]([^'"]+)['"]/g,
  ]
  for (const re of patterns) for (const m of text.matchAll(re)) out.push(m[1])
  return out
}

/** The feature folder a path under features/ belongs to, or null for a file at its top. */
function featureOf(pathFromFeatures: string): string | null {
  const parts = normalize(pathFromFeatures).split(sep)
  return parts.length > 1 && parts[0] !== '..' ? parts[0] : null
}

/** "from → to" for each import of one feature's file that lands in another feature's folder. */
export function crossFeatureImports(files: { path: string; text: string }[]): string[] {
  const found: string[] = []
  for (const f of files) {
    const own = featureOf(f.path)
    if (!own) continue
    for (const spec of specifiers(f.text)) {
      if (!spec.startsWith('.')) continue
      const target = normalize(join(dirname(f.path), spec))
      const other = featureOf(target)
      if (other && other !== own) found.push(`${f.path} → ${spec}`)
    }
  }
  return found
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name)
    if (statSync(p).isDirectory()) return sourceFiles(p)
    return /\.(ts|tsx)$/.test(name) ? [p] : []
  })
}

describe('feature boundaries', () => {
  it.each([
    {
      name: 'a sibling feature',
      path: 'suppliers/SuppliersPage.tsx',
      text: "import { PartnerPage } from '../customers/PartnerPage'",
      hits: 1,
    },
    {
      name: 'from a nested folder',
      path: 'sales/parts/Totals.tsx',
      text: "import { Figure } from '../../cash-reports/PnlByOrderPage'",
      hits: 1,
    },
    {
      name: 'a lazy import',
      path: 'products/ProductsPage.tsx',
      text: "const D = lazy(() => import('../import/ImportExcelDialog'))",
      hits: 1,
    },
    {
      name: 'a re-export',
      path: 'customers/index.ts',
      text: "export { Figure } from '../cash-reports/PnlByOrderPage'",
      hits: 1,
    },
    {
      name: 'a mock in a test',
      path: 'sales/sales.test.tsx',
      text: "vi.mock('../purchases/api', () => ({}))",
      hits: 1,
    },
    {
      name: 'its own files and the shared kit',
      path: 'sales/SalesPage.tsx',
      text: "import { x } from './model'\nimport { Button } from '../../components/Button'\nimport { y } from '../../lib/format'\nimport { z } from '../sales/api'",
      hits: 0,
    },
    {
      name: 'a file at the top of features/',
      path: 'registry.tsx',
      text: "const P = lazy(() => import('./sales/SalesPage'))",
      hits: 0,
    },
  ])('$name', ({ path, text, hits }) => {
    expect(crossFeatureImports([{ path, text }])).toHaveLength(hits)
  })

  it('no feature imports another feature', () => {
    const files = sourceFiles(featuresDir).map((p) => ({
      path: relative(featuresDir, p),
      text: readFileSync(p, 'utf8'),
    }))
    expect(files.length).toBeGreaterThan(50)
    expect(crossFeatureImports(files)).toEqual([])
  })
})
