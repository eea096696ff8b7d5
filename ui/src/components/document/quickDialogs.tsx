import { useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { api, payload } from '../../api/client'
import { errorText } from '../../api/errors'
import { Button } from '../Button'
import { Input } from '../Input'
import { Modal } from '../Modal'
import { MoneyField } from '../NumberField'
import type { ProductLite } from './lines'

/** The small dialog of every quick creation: its fields, the refusal, cancel and save. */
function QuickCreateModal({
  title,
  busy,
  error,
  onClose,
  onSave,
  children,
}: {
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
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void onSave()}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      <div className="grid gap-3">
        {children}
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
    </Modal>
  )
}

/**
 * The quick product of a line: name, unit and sale price; the new product
 * is handed back for the line that asked for it.
 */
export function QuickProductDialog({
  initialName,
  onClose,
  onCreated,
}: {
  initialName: string
  onClose: () => void
  onCreated: (p: ProductLite) => void
}) {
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
      const res = await api.post('/products', {
        name: name.trim(),
        unit: unit.trim() || t('docs.quickProduct.defaultUnit'),
        default_price: price,
      })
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
      <Input
        label={t('docs.quickProduct.name')}
        required
        autoFocus
        value={name}
        onChange={(e) => {
          setName(e.target.value)
          setErr('')
        }}
      />
      <Input label={t('docs.quickProduct.unit')} value={unit} onChange={(e) => setUnit(e.target.value)} />
      <MoneyField label={t('docs.quickProduct.price')} value={price} min={0} onChange={setPrice} />
    </QuickCreateModal>
  )
}

/** The sales employee made inside the employee select of a sale form. */
export function QuickEmployeeDialog({
  initialName,
  onClose,
  onCreated,
}: {
  initialName: string
  onClose: () => void
  onCreated: (id: string) => void
}) {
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
      const res = await api.post('/employees', {
        full_name: fullName.trim(),
        email: email.trim(),
        password,
        role: 'sales',
      })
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
      <Input
        label={t('docs.frame.employeeName')}
        required
        value={fullName}
        onChange={(e) => setFullName(e.target.value)}
      />
      <Input
        label={t('docs.frame.employeeEmail')}
        required
        type="email"
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      <Input
        label={t('docs.frame.employeePassword')}
        required
        type="password"
        autoComplete="new-password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
    </QuickCreateModal>
  )
}

/**
 * Whether a picker's typed text is only a phone number ("0903112233",
 * "0903 112 233", "+84 903-112-233"): such text names nobody, so it is never
 * offered as a new customer's name.
 */
export function isPhoneOnly(text: string): boolean {
  const s = text.trim()
  return /^\+?[0-9][0-9 .()-]*$/.test(s) && s.replace(/[^0-9]/g, '').length >= 6
}

/** The customer made from a phone typed into a customer select: the phone filled, the name asked. */
export function QuickCustomerDialog({
  phone: initialPhone,
  onClose,
  onCreated,
}: {
  phone: string
  onClose: () => void
  onCreated: (id: string) => void
}) {
  const { t } = useTranslation()
  const [name, setName] = useState('')
  const [phone, setPhone] = useState(initialPhone.trim())
  const [err, setErr] = useState('')
  const [busy, setBusy] = useState(false)
  const save = async () => {
    if (!name.trim()) return setErr(t('docs.frame.customerNameRequired'))
    setBusy(true)
    try {
      const res = await api.post('/customers', { name: name.trim(), phone: phone.trim() || undefined })
      const d = payload<{ id?: string }>(res.data)
      if (d?.id) onCreated(d.id)
    } catch (e) {
      setErr(errorText(e, t('docs.frame.errQuickSave')))
    } finally {
      setBusy(false)
    }
  }
  return (
    <QuickCreateModal title={t('docs.frame.customerTitle')} busy={busy} error={err} onClose={onClose} onSave={save}>
      <Input
        label={t('docs.frame.customerName')}
        required
        autoFocus
        value={name}
        onChange={(e) => {
          setName(e.target.value)
          setErr('')
        }}
      />
      <Input label={t('docs.frame.customerPhone')} value={phone} onChange={(e) => setPhone(e.target.value)} />
    </QuickCreateModal>
  )
}

/** The quick customer of a phone typed into a customer select; `onMade` is handed the new customer. */
export function useQuickCustomer(onMade: (id: string) => void): { ask: (phone: string) => void; dialog: ReactNode } {
  const [asked, setAsked] = useState<string | null>(null)
  return {
    ask: setAsked,
    dialog: asked !== null && (
      <QuickCustomerDialog
        phone={asked}
        onClose={() => setAsked(null)}
        onCreated={(id) => {
          setAsked(null)
          onMade(id)
        }}
      />
    ),
  }
}

/**
 * The quick product a line of an order form asks for. `onMade` puts the new
 * product on the line that asked; then the product list is read again, so
 * the next line offers it too.
 */
export function useQuickProduct(
  onMade: (key: number, p: ProductLite) => void,
  reload: () => unknown,
): { ask: (key: number, name: string) => void; dialog: ReactNode } {
  const [asked, setAsked] = useState<{ name: string; key: number } | null>(null)
  return {
    ask: (key, name) => setAsked({ name, key }),
    dialog: asked && (
      <QuickProductDialog
        initialName={asked.name}
        onClose={() => setAsked(null)}
        onCreated={(p) => {
          onMade(asked.key, p)
          setAsked(null)
          void reload()
        }}
      />
    ),
  }
}

/** The quick sales employee of an order form's employee select; `onMade` is handed the new employee. */
export function useQuickEmployee(onMade: (id: string) => void): { ask: (name: string) => void; dialog: ReactNode } {
  const [asked, setAsked] = useState<string | null>(null)
  return {
    ask: setAsked,
    dialog: asked !== null && (
      <QuickEmployeeDialog
        initialName={asked}
        onClose={() => setAsked(null)}
        onCreated={(id) => {
          setAsked(null)
          onMade(id)
        }}
      />
    ),
  }
}
