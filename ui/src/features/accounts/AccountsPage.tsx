import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Banknote, Landmark } from 'lucide-react'
import { Input } from '../../components/Input'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { NegativeCashBanner } from '../../components/NegativeCashBanner'
import { formatMoney } from '../../lib/format'
import { SimpleMasterPage, type MasterRecord, type SimpleMasterSetup } from '../../components/master/SimpleMasterPage'
import { BANKS, EWALLETS, brandInitials, brandLogo, findBrand, type BankEntry } from './banks'
import { ACCOUNTS_PATH } from './api'

export interface AccountRow extends MasterRecord {
  type?: 'cash' | 'bank' | 'ewallet' | string
  bank_account?: string | null
  opening_balance?: number | null
  current_balance?: number | null
}

function BrandSquare({ entry, size }: { entry: BankEntry; size: number }) {
  return (
    <span
      aria-hidden
      className="inline-flex shrink-0 items-center justify-center rounded text-[9px] font-bold text-white"
      style={{ width: size, height: size, backgroundColor: entry.color }}
    >
      {brandInitials(entry)}
    </span>
  )
}

/** The logo when one is served and loads, else the square in the brand colour. */
export function BrandMark({ entry, size = 22 }: { entry: BankEntry; size?: number }) {
  const [failed, setFailed] = useState(false)
  const logo = brandLogo(entry)
  if (!logo || failed) return <BrandSquare entry={entry} size={size} />
  return (
    <img
      src={logo}
      alt=""
      width={size}
      height={size}
      className="shrink-0 rounded object-contain"
      onError={() => setFailed(true)}
    />
  )
}

/** The mark of an account in the list: cash, a known bank or e-wallet, or a neutral bank. */
export function AccountMark({ row }: { row: AccountRow }) {
  if (row.type === 'cash') return <Banknote className="h-[22px] w-[22px] shrink-0 text-success" aria-hidden />
  const entry = findBrand(String(row.name ?? ''))
  if (!entry) return <Landmark className="h-[22px] w-[22px] shrink-0 text-muted-foreground" aria-hidden />
  return <BrandMark entry={entry} />
}

function AccountFields({ form, set }: { form: AccountRow; set: (p: Partial<AccountRow>) => void }) {
  const { t } = useTranslation()
  const k = (x: string) => t(`md.accounts.${x}`)
  const type = form.type ?? 'cash'
  const catalogue = type === 'bank' ? BANKS : type === 'ewallet' ? EWALLETS : []
  const chosen = catalogue.find((e) => e.shortName === form.name)
  return (
    <>
      <SelectField
        label={k('fType')}
        searchable={false}
        value={type}
        onChange={(v) => set({ type: v })}
        options={[
          { value: 'cash', label: k('typeCash') },
          { value: 'bank', label: k('typeBank') },
          { value: 'ewallet', label: k('typeEwallet') },
        ]}
      />
      {catalogue.length > 0 && (
        <SelectField
          label={type === 'bank' ? k('pickBank') : k('pickWallet')}
          placeholder={type === 'bank' ? k('pickBank') : k('pickWallet')}
          value={chosen?.code ?? ''}
          onChange={(code) => {
            const e = catalogue.find((x) => x.code === code)
            if (e) set({ name: e.shortName })
          }}
          options={catalogue.map((e) => ({ value: e.code, label: e.name, icon: <BrandMark entry={e} size={18} /> }))}
        />
      )}
    </>
  )
}

const setup: SimpleMasterSetup<AccountRow> = {
  path: ACCOUNTS_PATH,
  entity: 'accounts',
  texts: 'md.accounts',
  icon: Landmark,
  blank: () => ({ code: '', name: '', type: 'cash', bank_account: '', opening_balance: 0, is_active: true }),
  columns: (k) => [
    {
      key: 'name',
      title: k('colName'),
      render: (v, r) => (
        <span className="inline-flex items-center gap-2">
          <AccountMark row={r} />
          <span>{String(v ?? '')}</span>
        </span>
      ),
    },
    {
      key: 'type',
      title: k('colType'),
      render: (v) =>
        v === 'bank'
          ? k('typeBank')
          : v === 'ewallet'
            ? k('typeEwallet')
            : v === 'cash'
              ? k('typeCash')
              : String(v ?? '—'),
    },
    { key: 'bank_account', title: k('colBankAccount'), render: (v) => (v ? String(v) : '—') },
    {
      key: 'opening_balance',
      title: k('colOpening'),
      align: 'right',
      render: (v) => (typeof v === 'number' ? formatMoney(v) : '—'),
    },
    {
      key: 'current_balance',
      title: k('colCurrent'),
      align: 'right',
      render: (v) => (typeof v === 'number' ? formatMoney(v) : '—'),
    },
  ],
  nameField: (form, set, error) => <NameAndBrand form={form} set={set} error={error} />,
  fields: (form, set) => <BalanceFields form={form} set={set} />,
  body: (f) => {
    const body: Record<string, unknown> = {
      name: f.name.trim(),
      type: f.type ?? 'cash',
      is_active: f.is_active !== false,
      opening_balance: Number(f.opening_balance ?? 0),
    }
    body.bank_account = f.type === 'cash' ? '' : String(f.bank_account ?? '').trim()
    return body
  },
  banner: (reloadKey) => <NegativeCashBanner reloadKey={reloadKey} />,
}

function NameAndBrand({
  form,
  set,
  error,
}: {
  form: AccountRow
  set: (p: Partial<AccountRow>) => void
  error?: string
}) {
  const { t } = useTranslation()
  return (
    <>
      <AccountFields form={form} set={set} />
      <Input
        label={t('md.accounts.fName')}
        required
        value={String(form.name ?? '')}
        error={error}
        onChange={(e) => set({ name: e.target.value })}
      />
    </>
  )
}

function BalanceFields({ form, set }: { form: AccountRow; set: (p: Partial<AccountRow>) => void }) {
  const { t } = useTranslation()
  return (
    <>
      {form.type !== 'cash' && (
        <Input
          label={t('md.accounts.fBankAccount')}
          value={String(form.bank_account ?? '')}
          onChange={(e) => set({ bank_account: e.target.value })}
        />
      )}
      <MoneyField
        label={t('md.accounts.fOpening')}
        value={Number(form.opening_balance ?? 0)}
        onChange={(n) => set({ opening_balance: n })}
      />
    </>
  )
}

export function AccountsPage() {
  return <SimpleMasterPage setup={setup} />
}
