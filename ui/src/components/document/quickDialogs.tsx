import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { errorText } from '../../api/errors'
import { Button } from '../Button'
import { Input } from '../Input'
import { Modal } from '../Modal'
import { MoneyField } from '../NumberField'
import type { ProductLite } from './lines'
import { createCustomer, createEmployee, createProduct } from './api'

/**
 * The small dialog of every quick creation: its fields, the refusal, cancel
 * and save. `check` answers the refusal of the fields ('' when they may be
 * sent); then `send` runs with the save button busy, and a failure shows the
 * server's text, else `failText`. The fields get `clearError` to drop a
 * refusal as the clerk corrects them.
 */
function QuickCreateModal({
  title,
  failText,
  check,
  send,
  onClose,
  children,
}: {
  title: string
  failText: string
  check: () => string
  send: () => Promise<void>
  onClose: () => void
  children: (clearError: () => void) => ReactNode
}) {
  const { t } = useTranslation()
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  // A second Enter or Ctrl+S while the first save is out must not make a second record.
  const sending = useRef(false)
  const save = async () => {
    if (sending.current) return
    const refusal = check()
    if (refusal) return setError(refusal)
    sending.current = true
    setBusy(true)
    try {
      await send()
    } catch (e) {
      setError(errorText(e, failText))
    } finally {
      sending.current = false
      setBusy(false)
    }
  }
  // Enter in a field saves, as the save button does; a field that used the
  // key itself (a date's calendar) said so.
  const onEnter = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement
    if (e.key !== 'Enter' || e.defaultPrevented || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return
    if (!(target instanceof HTMLInputElement) || target.closest('[data-popup]')) return
    e.preventDefault()
    void save()
  }
  return (
    <Modal
      open
      size="sm"
      onClose={onClose}
      onSave={() => void save()}
      focusEmpty
      title={title}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      <div className="grid gap-3" onKeyDown={onEnter}>
        {children(() => setError(''))}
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
  const send = async () => {
    const p = await createProduct({
      name: name.trim(),
      unit: unit.trim() || t('docs.quickProduct.defaultUnit'),
      default_price: price,
    })
    onCreated(p)
  }
  return (
    <QuickCreateModal
      title={t('docs.quickProduct.title')}
      failText={t('docs.quickProduct.errSave')}
      check={() => (name.trim() ? '' : t('docs.quickProduct.nameRequired'))}
      send={send}
      onClose={onClose}
    >
      {(clearError) => (
        <>
          <Input
            label={t('docs.quickProduct.name')}
            required
            value={name}
            onChange={(e) => {
              setName(e.target.value)
              clearError()
            }}
          />
          <Input label={t('docs.quickProduct.unit')} value={unit} onChange={(e) => setUnit(e.target.value)} />
          <MoneyField label={t('docs.quickProduct.price')} value={price} min={0} onChange={setPrice} />
        </>
      )}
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
  const check = () => {
    if (!fullName.trim() || !email.trim() || !password) return t('docs.frame.employeeRequired')
    if (password.length < 6) return t('docs.frame.employeePasswordMin')
    return ''
  }
  const send = async () => {
    const id = await createEmployee({
      full_name: fullName.trim(),
      email: email.trim(),
      password,
      role: 'sales',
    })
    if (id) onCreated(id)
  }
  return (
    <QuickCreateModal
      title={t('docs.frame.employeeTitle')}
      failText={t('docs.frame.errQuickSave')}
      check={check}
      send={send}
      onClose={onClose}
    >
      {() => (
        <>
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
        </>
      )}
    </QuickCreateModal>
  )
}

export { isPhoneOnly } from '../../lib/phone'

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
  const send = async () => {
    const id = await createCustomer({ name: name.trim(), phone: phone.trim() || undefined })
    if (id) onCreated(id)
  }
  return (
    <QuickCreateModal
      title={t('docs.frame.customerTitle')}
      failText={t('docs.frame.errQuickSave')}
      check={() => (name.trim() ? '' : t('docs.frame.customerNameRequired'))}
      send={send}
      onClose={onClose}
    >
      {(clearError) => (
        <>
          <Input
            label={t('docs.frame.customerName')}
            required
            value={name}
            onChange={(e) => {
              setName(e.target.value)
              clearError()
            }}
          />
          <Input label={t('docs.frame.customerPhone')} value={phone} onChange={(e) => setPhone(e.target.value)} />
        </>
      )}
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
