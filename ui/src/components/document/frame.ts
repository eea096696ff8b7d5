// The frame every document page is built on: its list, the `?open=` links,
// one drawer for add, edit, duplicate and view, saving with the optimistic
// edit stamp and the confirmation loop, deleting, and quick creation in selects.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useLocation, useNavigate } from 'react-router'
import { sendWithConfirm, isConfirmDeclined } from '../../api/confirm'
import { errorText, isBlockedError, showApiError, showNotice } from '../../api/errors'
import { useList } from '../../api/hooks'
import { confirmAsk } from '../../stores/dialogs'
import { usePageVisible } from '../../lib/pageVisible'
import { t } from '../../i18n'
import type { PickerList } from '../../api/pickers'
import {
  checkCustomerName,
  createDocument,
  deleteDocument,
  fetchDocument,
  fetchOpeningDebt,
  updateDocument,
} from './api'

export type DrawerMode = 'new' | 'edit' | 'duplicate' | 'view'

export interface DrawerState {
  mode: DrawerMode
  /** The document shown, edited or copied; absent for a new one. */
  id?: string
  /** The list row it was opened from (lines may be missing there). */
  row?: Record<string, unknown>
  /** A new key per opening: the form is made afresh and nothing leaks between documents. */
  key: number
}

export interface AccountLite {
  id: string
  type?: string
  is_active?: boolean
}

/**
 * The account preselected for a payment made now. When an account must be
 * chosen on purpose, only a shop's one cash account goes in by itself (money
 * at the counter is cash, and there is nothing to choose between); with two
 * cash accounts nothing is preselected.
 */
export function defaultPayAccount(accounts: AccountLite[], requireAccount: boolean): string {
  const active = accounts.filter((a) => a.is_active !== false)
  const cash = active.filter((a) => a.type === 'cash')
  if (requireAccount) return cash.length === 1 ? cash[0].id : ''
  return (cash[0] ?? active[0])?.id ?? ''
}

/**
 * Fills the payment account once money is paid now and none is chosen yet,
 * as soon as the accounts have loaded. A choice the user clears stays
 * cleared until the paid-now state or the account list changes.
 */
export function useDefaultPayAccount(
  showAccount: boolean,
  accountId: string,
  accounts: { rows: AccountLite[]; loading: boolean },
  requireAccount: boolean,
  setAccount: (id: string) => void,
): void {
  // Read when the rule or the list changes, never the cause of a choice: an
  // account the user clears stays cleared.
  const now = useRef({ accountId, rows: accounts.rows, setAccount })
  now.current = { accountId, rows: accounts.rows, setAccount }
  useEffect(() => {
    const { accountId: chosen, rows, setAccount: choose } = now.current
    if (showAccount && !chosen && !accounts.loading) {
      const def = defaultPayAccount(rows, requireAccount)
      if (def) choose(def)
    }
  }, [showAccount, accounts.loading, requireAccount])
}

// A record made from a select's typed name: its id once the list is read again; a failure shows the server's text.
async function madeFromSelect(make: () => Promise<string | null>, reload?: () => unknown): Promise<string | null> {
  try {
    const id = await make()
    await reload?.()
    return id
  } catch (e) {
    showApiError(e, t('docs.frame.errQuickSave'))
    return null
  }
}

/**
 * A record made from a picker's typed name, through the picker's own list,
 * which knows its route: the new record is added by its list's typed caller
 * and the list is read again; a failure shows the server's text.
 */
export async function quickAdd(list: Pick<PickerList<unknown>, 'create' | 'reload'>, name: string) {
  return madeFromSelect(() => list.create(name.trim()), list.reload)
}

/**
 * A name typed in a picker of a master list: the row already listed with
 * that name (any case) before a new one, so a second record of the same
 * name is never made from a picker.
 */
export async function findOrCreateByName(
  list: Pick<PickerList<{ id: string; name: string }>, 'rows' | 'create' | 'reload'>,
  name: string,
): Promise<string | null> {
  const typed = name.trim().toLowerCase()
  const same = list.rows.find((c) => (c.name ?? '').trim().toLowerCase() === typed)
  if (same) return same.id
  return quickAdd(list, name)
}

/** A customer typed by name: the existing one with that name (any case) before a new one. */
export function findOrCreateCustomer(
  customers: Pick<PickerList<{ id: string; name: string }>, 'rows' | 'create' | 'reload'>,
  name: string,
): Promise<string | null> {
  return findOrCreateByName(customers, name)
}

/** A master row as a picker's option: "code - name", the name alone while it has no code. */
export const codedOption = (p: { id: string; code?: string | null; name: string }) => ({
  value: p.id,
  label: p.code ? `${p.code} - ${p.name}` : p.name,
})

/**
 * Whether a customer name the user types is a colleague's customer, which a
 * salesperson's lists hide: the picker then says whose it is instead of
 * offering to create it a second time. `check` follows the typed text;
 * `refusal` answers for the text the picker would create.
 */
export function useCustomerNameCheck() {
  const [answer, setAnswer] = useState<{ name: string; message: string | null }>({ name: '', message: null })
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const latest = useRef(0)
  useEffect(() => () => clearTimeout(timer.current), [])
  const check = useCallback((text: string) => {
    clearTimeout(timer.current)
    const name = text.trim()
    if (!name) return
    timer.current = setTimeout(() => {
      const n = ++latest.current
      checkCustomerName(name)
        .then((d) => {
          if (n === latest.current) setAnswer({ name, message: d?.colleagues ? (d.message ?? null) : null })
        })
        .catch(() => undefined)
    }, 200)
  }, [])
  const refusal = useCallback(
    (typed: string) => (answer.name.toLowerCase() === typed.trim().toLowerCase() ? answer.message : null),
    [answer],
  )
  return { check, refusal }
}

export interface DocFrameOptions {
  /** API path of the documents, "/stock-transfers". */
  path: string
  /** The page's own address; `?open=<id>` (or `?open=new`) is honoured only while it is shown. */
  pagePath: string
  pageSize?: number
  filters?: Record<string, unknown>
}

/**
 * The list, the drawer and the write calls of one document page.
 */
export function useDocFrame<Row extends { id: string }>({ path, pagePath, pageSize, filters }: DocFrameOptions) {
  const list = useList<Row>(path, filters ?? {}, { pageSize })
  const [drawer, setDrawer] = useState<DrawerState | null>(null)
  const seq = useRef(0)
  const location = useLocation()
  const navigate = useNavigate()
  const visible = usePageVisible()

  const open = useCallback((mode: DrawerMode, id?: string, row?: Record<string, unknown>) => {
    seq.current += 1
    setDrawer({ mode, id, row, key: seq.current })
  }, [])
  const close = useCallback(() => setDrawer(null), [])

  // A link to one document (a report, the consumption panel, a refusal's
  // notice). The page stays mounted while hidden, so the link may arrive
  // long after the page was first shown; it counts only for this page.
  const mounted = useRef(true)
  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
    }
  }, [])
  useEffect(() => {
    if (!visible || location.pathname !== pagePath) return
    const wanted = new URLSearchParams(location.search).get('open')
    if (!wanted) return
    // Dropping the query changes the address again: the load below must
    // outlive this run of the effect, so only unmounting cancels it.
    navigate(location.pathname, { replace: true })
    // "new" opens the form of a new document (the start page's shortcuts).
    if (wanted === 'new') return open('new')
    fetchDocument<Record<string, unknown> | null>(path, wanted).then(
      (d) => {
        if (mounted.current && d && typeof d === 'object' && d.id) open('view', String(d.id), d)
      },
      () => undefined, // a document that no longer exists opens nothing
    )
  }, [visible, location.pathname, location.search, pagePath, path, navigate, open])

  /** Loads one document by id; null on failure. */
  const load = useCallback(
    async <D>(id: string): Promise<D | null> => {
      try {
        return await fetchDocument<D>(path, id)
      } catch {
        return null
      }
    },
    [path],
  )

  /**
   * POST for a new document, PUT with `expected_updated_at` for a stored
   * one; with `confirm` the server's confirmable refusals are asked and the
   * request sent again. Resolves with the saved document, or rejects with the
   * failure (ConfirmDeclined when the user said no).
   */
  const save = useCallback(
    async <D>(
      body: Record<string, unknown>,
      opts: { id?: string; expectedUpdatedAt?: number | null; confirm?: boolean } = {},
    ): Promise<D> => {
      const send = async (fields: Record<string, unknown>) => {
        const full = { ...body, ...fields }
        if (opts.id) {
          if (opts.expectedUpdatedAt !== undefined && opts.expectedUpdatedAt !== null)
            full.expected_updated_at = opts.expectedUpdatedAt
          return updateDocument<D>(path, opts.id, full)
        }
        return createDocument<D>(path, full)
      }
      return opts.confirm ? sendWithConfirm(send) : send({})
    },
    [path],
  )

  /** Asks, deletes, closes the drawer and reloads. */
  const remove = useCallback(
    async (id: string, question: { title: string; message: string }) => {
      if (!(await confirmAsk(question.message, { title: question.title, variant: 'destructive' }))) return false
      try {
        await deleteDocument(path, id)
        setDrawer(null)
        list.refetch()
        return true
      } catch (e) {
        showApiError(e, t('docs.frame.errDelete'))
        return false
      }
    },
    [path, list],
  )

  return { list, drawer, open, close, load, save, remove }
}

/**
 * The failure of a save, shown the frame's way: nothing for a refused
 * confirmation or a refusal whose notice the client already opened, the
 * server's text (else the page's fallback) in the error notice otherwise.
 */
export function showSaveError(err: unknown, fallback: string): void {
  if (isConfirmDeclined(err) || isBlockedError(err)) return
  showApiError(err, fallback)
}

export { errorText }

/**
 * Print and document exports of a saved document: the page builds the data
 * and hands it on; a failure to build it is reported with its reason.
 */
export async function withPrintData<D>(build: () => Promise<D>, hand: (data: D) => unknown): Promise<void> {
  let data: D
  try {
    data = await build()
  } catch (e) {
    showNotice(`${t('docs.frame.errPrintData')}${errorText(e, e instanceof Error ? e.message : '')}`, 'error')
    return
  }
  await hand(data)
}

/**
 * The party's debt before a sale or purchase order, for its printed sheet:
 * the opening balance of the debt report on the order's day. Undefined when
 * the report cannot be read; the sheet then leaves the line out.
 */
export async function debtBeforeOrder(
  kind: 'customer' | 'supplier',
  entityId: string,
  orderDate: number,
): Promise<number | undefined> {
  try {
    return await fetchOpeningDebt(kind, entityId, orderDate)
  } catch {
    return undefined
  }
}
