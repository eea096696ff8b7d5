import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { errorText, showNotice } from '../../api/errors'
import { Button } from '../Button'
import type { DrawerMode, DrawerState } from './frame'
import type { SaveOutcome } from './useDocForm'

// The parts the money document drawers share word for word (receipts and
// payments, deposits, transfers between accounts, debt netting): the footer
// and the save that closes the drawer. Their button texts are the voucher
// lines' own, the same on every one of these drawers.

const L = 'operations.voucherLines'

interface MoneyDocFrame {
  open: (mode: DrawerMode, id?: string, row?: Record<string, unknown>) => void
  close: () => void
}

/**
 * The footer of a money document drawer: a document shown read-only closes,
 * is copied or edited (`extra` stands before the copy); an open form cancels
 * or saves.
 */
export function MoneyDocFooter({
  readOnly,
  state,
  frame,
  saving,
  onSave,
  extra,
}: {
  readOnly: boolean
  state: DrawerState
  frame: MoneyDocFrame
  saving: boolean
  onSave: () => void
  extra?: ReactNode
}) {
  const { t } = useTranslation()
  return readOnly ? (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t(`${L}.close`)}
      </Button>
      {extra}
      <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>
        {t(`${L}.duplicate`)}
      </Button>
      <Button onClick={() => frame.open('edit', state.id, state.row)}>{t(`${L}.edit`)}</Button>
    </>
  ) : (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t(`${L}.cancel`)}
      </Button>
      <Button loading={saving} onClick={onSave}>
        {t(`${L}.save`)}
      </Button>
    </>
  )
}

/**
 * Sends a money document. A refusal the server gives shows in a notice, the
 * form kept as it was typed; a saved document closes the drawer and the list
 * is read again.
 */
export async function saveMoneyDoc(
  doc: {
    save: (
      send: () => Promise<unknown>,
      opts: { fallback: string; onFailure?: (e: unknown) => boolean },
    ) => Promise<SaveOutcome>
  },
  frame: { close: () => void; list: { refetch: () => void } },
  send: () => Promise<unknown>,
  fallback: string,
): Promise<void> {
  const done = await doc.save(send, {
    fallback,
    onFailure: (e) => {
      showNotice(errorText(e, fallback), 'error')
      return true
    },
  })
  if (done.ok) {
    frame.close()
    frame.list.refetch()
  }
}
