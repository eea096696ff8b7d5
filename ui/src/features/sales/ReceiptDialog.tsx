import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { showApiError } from '../../api/errors'
import { useAccountChoices } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { quickCreate } from '../../components/document/frame'
import { todayIso, toSeconds } from '../../lib/format'
import { postOrderReceipt } from './api'
import type { Account, SaleRow } from './model'

/** A receipt of what the order still owes, made from its view; at most the remaining amount. */
export function ReceiptDialog({
  order,
  onClose,
  onSaved,
}: {
  order: SaleRow
  onClose: () => void
  onSaved: () => void
}) {
  const { t } = useTranslation()
  const accounts = useAccountChoices<Account>()
  const [date, setDate] = useState(todayIso())
  const [account, setAccount] = useState('')
  const [amount, setAmount] = useState(Number(order.remaining) || 0)
  const [description, setDescription] = useState(t('sales.receiptDescription', { no: order.order_no }))
  const [busy, setBusy] = useState(false)
  const save = async () => {
    if (!account || !(amount > 0)) return
    setBusy(true)
    try {
      await postOrderReceipt(order, { receipt_date: toSeconds(date), account_id: account, amount, description })
      onSaved()
    } catch (e) {
      showApiError(e, t('sales.errReceipt'))
    } finally {
      setBusy(false)
    }
  }
  return (
    <Modal
      open
      size="sm"
      onClose={onClose}
      title={t('sales.receiptTitle')}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('sales.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t('sales.receiptSave')}
          </Button>
        </>
      }
    >
      <div className="grid gap-3">
        <DateField label={t('sales.receiptDate')} value={date} onChange={setDate} />
        <SelectField
          label={t('sales.receiptAccount')}
          required
          options={accounts.rows.map((a) => ({ value: a.id, label: a.name }))}
          value={account}
          onChange={setAccount}
          onCreate={(name) => quickCreate('/accounts', name, accounts.reload)}
          createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
          {...accounts.select}
        />
        <MoneyField
          label={t('sales.receiptAmount')}
          value={amount}
          min={0}
          max={Number(order.remaining) || 0}
          onChange={setAmount}
        />
        <Input
          aria-label={t('sales.receiptDescriptionLabel')}
          placeholder={t('sales.receiptDescriptionLabel')}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
        />
      </div>
    </Modal>
  )
}
