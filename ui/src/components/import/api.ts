// The server call of the import dialog: the rows of a sheet checked (a dry
// run that writes nothing) or imported, at the route of their kind.
import { api } from '../../api/client'
import { payload } from '../../api/payload'
import { IMPORT_ROUTES, type ImportKind } from './columns'
import type { ImportRow } from './sheet'

/** An import may write thousands of rows; the client's usual 10 s would give up long before the server. */
export const IMPORT_TIMEOUT_MS = 180_000

export type ImportAction = 'create' | 'update' | 'skip' | 'error'

export interface ImportResultRow {
  row: number
  code: string | null
  name: string
  action: ImportAction | string
  errors?: string[]
  warnings?: string[]
  [k: string]: unknown
}

export interface ImportResult {
  dry_run?: boolean
  created: number
  updated: number
  skipped: number
  failed: number
  groups_created?: string[]
  units_created?: string[]
  rows: ImportResultRow[]
}

export interface ImportRequest {
  rows: ImportRow[]
  /** What the row of a code that exists already does. */
  on_duplicate: 'skip' | 'update'
  create_missing_groups: boolean
  /** Checks the rows and says what an import would do, writing nothing. */
  dry_run: boolean
}

/** Sends the rows; answers what was (or, in a dry run, would be) done with each. */
export async function sendImport(kind: ImportKind, request: ImportRequest): Promise<ImportResult> {
  return payload<ImportResult>((await api.post(IMPORT_ROUTES[kind], request, { timeout: IMPORT_TIMEOUT_MS })).data)
}
