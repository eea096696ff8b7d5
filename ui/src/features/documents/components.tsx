import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import { AlertTriangle, ChevronDown, ChevronRight, Copy, Eye, Pencil, PenLine, Trash2 } from 'lucide-react'
import { api, payload } from '../../api/client'
import { errorText, showApiError } from '../../api/errors'
import type { DocRef } from '../../api/notice'
import { useAuthStore } from '../../stores/auth'
import { Button } from '../../components/Button'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { PromptDialog } from '../../components/ConfirmDialog'
import { DocLink } from '../../components/DocLink'
import { formatQuantity } from '../../lib/format'
import type { ProductLite } from './lines'

/** The document number, with the rename button for the owner and administrators. */
export function DocNumberCell({ docType, id, no, onRenamed }: { docType: string; id: string; no: string; onRenamed: () => void }) {
  const { t } = useTranslation()
  const role = useAuthStore((s) => s.user?.role)
  const [asking, setAsking] = useState(false)
  const may = role === 'owner' || role === 'admin'
  const rename = async (text: string) => {
    setAsking(false)
    if (!text || text === no) return
    try {
      await api.post('/documents/rename', { doc_type: docType, id, new_no: text })
      onRenamed()
    } catch (e) {
      showApiError(e, t('docs.frame.errRename'))
    }
  }
  return (
    <span className="inline-flex items-center gap-1" onClick={(e) => e.stopPropagation()}>
      <span className="font-mono">{no}</span>
      {may && (
        <button type="button" aria-label={`${t('docs.frame.renameNo')}: ${no}`} title={t('docs.frame.renameNo')} className="rounded p-0.5 text-muted-foreground hover:bg-accent" onClick={() => setAsking(true)}>
          <PenLine className="h-3.5 w-3.5" />
        </button>
      )}
      {asking && (
        <PromptDialog open title={t('docs.frame.renamePrompt', { no })} label={t('docs.frame.renameNo')} defaultValue={no} onSubmit={(v) => void rename(v)} onClose={() => setAsking(false)} />
      )}
    </span>
  )
}

/** View, edit, duplicate and delete of a list row; clicks never open the row. */
export function DocRowActions({ name, onView, onEdit, onDuplicate, onDelete }: { name: string; onView?: () => void; onEdit?: () => void; onDuplicate?: () => void; onDelete?: () => void }) {
  const { t } = useTranslation()
  const btn = 'rounded p-1 hover:bg-accent'
  return (
    <span className="inline-flex gap-1" onClick={(e) => e.stopPropagation()}>
      {onView && <button type="button" aria-label={`${t('actions.view')}: ${name}`} className={btn} onClick={onView}><Eye className="h-4 w-4" /></button>}
      {onEdit && <button type="button" aria-label={`${t('actions.edit')}: ${name}`} className={btn} onClick={onEdit}><Pencil className="h-4 w-4" /></button>}
      {onDuplicate && <button type="button" aria-label={`${t('actions.duplicate')}: ${name}`} className={btn} onClick={onDuplicate}><Copy className="h-4 w-4" /></button>}
      {onDelete && <button type="button" aria-label={`${t('actions.delete')}: ${name}`} className={`${btn} text-destructive`} onClick={onDelete}><Trash2 className="h-4 w-4" /></button>}
    </span>
  )
}

/** The small dialog of every quick creation: its fields, the refusal, cancel and save. */
function QuickCreateModal({ title, busy, error, onClose, onSave, children }: {
  title: string
  busy: boolean
  error: string
  onClose: () => void
  onSave: () => Promise<unknown>
  children: React.ReactNode
}) {
  const { t } = useTranslation()
  return (
    <Modal
      open
      size="sm"
      onClose={onClose}
      title={title}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
          <Button loading={busy} onClick={() => void onSave()}>{t('common.save')}</Button>
        </>
      }
    >
      <div className="grid gap-3">
        {children}
        {error && <p role="alert" className="text-sm text-destructive">{error}</p>}
      </div>
    </Modal>
  )
}

/**
 * The quick product of a line: name, unit and sale price; the new product
 * is handed back for the line that asked for it.
 */
export function QuickProductDialog({ initialName, onClose, onCreated }: { initialName: string; onClose: () => void; onCreated: (p: ProductLite) => void }) {
  const { t } = useTranslation()
  const [name, setName] = useState(initialName)
  const [unit, setUnit] = useState(t('docs.quickProduct.defaultUnit'))
  const [price, setPrice] = useState(0)
  const [err, setErr] = useState('')
  const [busy, setBusy] = useState(false)
  const save = async () => {
    if (!name.trim()) return setErr(t('docs.quickProduct.nameRequired'))
    setBusy(true)
    try {
      const res = await api.post('/products', { name: name.trim(), unit: unit.trim() || t('docs.quickProduct.defaultUnit'), default_price: price })
      const d = payload<Record<string, unknown>>(res.data)
      // The create answer may wrap the product with its units.
      const p = (d && typeof d === 'object' && 'product' in d ? d.product : d) as ProductLite
      onCreated(p)
    } catch (e) {
      setErr(errorText(e, t('docs.quickProduct.errSave')))
    } finally {
      setBusy(false)
    }
  }
  return (
    <QuickCreateModal title={t('docs.quickProduct.title')} busy={busy} error={err} onClose={onClose} onSave={save}>
        <Input label={t('docs.quickProduct.name')} required autoFocus value={name} onChange={(e) => { setName(e.target.value); setErr('') }} />
        <Input label={t('docs.quickProduct.unit')} value={unit} onChange={(e) => setUnit(e.target.value)} />
        <MoneyField label={t('docs.quickProduct.price')} value={price} min={0} onChange={setPrice} />
    </QuickCreateModal>
  )
}

export type LockKind = 'purchase' | 'opening' | 'transfer'

export interface ConsumptionRef extends DocRef {
  qty?: number
  unit?: string
}

/** The warning above a stored document whose goods already left the warehouse. */
export function ConsumptionPanel({ kind, refs }: { kind: LockKind; refs: ConsumptionRef[] }) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const [help, setHelp] = useState(false)
  if (refs.length === 0) return null
  const shown = refs.slice(0, 8)
  const more = refs.length - shown.length
  const fixes = [
    t('docs.lock.fixWarehouse'),
    kind === 'transfer' ? t('docs.lock.fixExcessTransfer') : t('docs.lock.fixExcess'),
    t('docs.lock.fixLot'),
    ...(kind !== 'transfer' ? [t('docs.lock.fixPrice')] : []),
    ...(kind === 'purchase' ? [t('docs.lock.fixSupplier')] : []),
  ]
  return (
    <section role="note" aria-label={t('docs.lock.panelTitle')} className="mb-3 rounded-xl border border-warning/50 bg-warning/10 p-3 text-sm">
      <p className="flex items-center gap-2 font-medium">
        <AlertTriangle className="h-4 w-4 text-warning" aria-hidden />
        {t('docs.lock.panelTitle')}
      </p>
      <p className="mt-1 flex flex-wrap gap-x-3 gap-y-1">
        {shown.map((r, i) => (
          <span key={`${r.doc_type}-${r.id}-${i}`}>
            <DocLink docRef={r} onNavigate={(href) => navigate(href)} /> {r.qty !== undefined ? `${formatQuantity(r.qty)} ${r.unit ?? ''}`.trim() : ''}
          </span>
        ))}
        {more > 0 && <span>{t('docs.lock.andMore', { count: more })}</span>}
        <span className="text-muted-foreground">{t('docs.lock.clickHint')}</span>
      </p>
      <p className="mt-2"><span className="font-medium">{t('docs.lock.canEdit')}</span> {t(`docs.lock.${kind}Can`)}</p>
      <p><span className="font-medium">{t('docs.lock.cannotEdit')}</span> {t(`docs.lock.${kind}Cannot`)}</p>
      <button type="button" aria-expanded={help} onClick={() => setHelp((h) => !h)} className="mt-2 inline-flex items-center gap-1 text-primary hover:underline">
        {help ? <ChevronDown className="h-3.5 w-3.5" aria-hidden /> : <ChevronRight className="h-3.5 w-3.5" aria-hidden />}
        {t('docs.lock.howFix')}
      </button>
      {help && (
        <ul className="mt-1 list-disc pl-5">
          {fixes.map((f) => (
            <li key={f}>{f}</li>
          ))}
        </ul>
      )}
    </section>
  )
}

/** The sales employee made inside the employee select of a sale form. */
export function QuickEmployeeDialog({ initialName, onClose, onCreated }: { initialName: string; onClose: () => void; onCreated: (id: string) => void }) {
  const { t } = useTranslation()
  const [fullName, setFullName] = useState(initialName)
  const [email, setEmail] = useState('')
  const [password, setPassword] = useState('')
  const [err, setErr] = useState('')
  const [busy, setBusy] = useState(false)
  const save = async () => {
    if (!fullName.trim() || !email.trim() || !password) return setErr(t('docs.frame.employeeRequired'))
    if (password.length < 6) return setErr(t('docs.frame.employeePasswordMin'))
    setBusy(true)
    try {
      const res = await api.post('/employees', { full_name: fullName.trim(), email: email.trim(), password, role: 'sales' })
      const d = payload<{ id?: string }>(res.data)
      if (d?.id) onCreated(d.id)
    } catch (e) {
      setErr(errorText(e, t('docs.frame.errQuickSave')))
    } finally {
      setBusy(false)
    }
  }
  return (
    <QuickCreateModal title={t('docs.frame.employeeTitle')} busy={busy} error={err} onClose={onClose} onSave={save}>
        <Input label={t('docs.frame.employeeName')} required value={fullName} onChange={(e) => setFullName(e.target.value)} />
        <Input label={t('docs.frame.employeeEmail')} required type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
        <Input label={t('docs.frame.employeePassword')} required type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
    </QuickCreateModal>
  )
}
