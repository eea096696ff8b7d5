import { Warehouse } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Input } from '../../components/Input'
import { SimpleMasterPage, type MasterRecord, type SimpleMasterSetup } from '../../components/master/SimpleMasterPage'
import { WAREHOUSES_PATH } from './api'

interface WarehouseRow extends MasterRecord {
  address?: string | null
}

function AddressField({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation()
  return <Input label={t('md.warehouses.fAddress')} value={value} onChange={(e) => onChange(e.target.value)} />
}

const setup: SimpleMasterSetup<WarehouseRow> = {
  path: WAREHOUSES_PATH,
  entity: 'warehouses',
  texts: 'md.warehouses',
  icon: Warehouse,
  blank: () => ({ code: '', name: '', address: '', is_active: true }),
  columns: (k) => [
    { key: 'name', title: k('colName') },
    { key: 'address', title: k('colAddress'), render: (v) => (v ? String(v) : '—') },
  ],
  fields: (f, set) => <AddressField value={String(f.address ?? '')} onChange={(v) => set({ address: v })} />,
  body: (f) => ({ name: f.name.trim(), address: String(f.address ?? '').trim(), is_active: f.is_active !== false }),
}

export function WarehousesPage() {
  return <SimpleMasterPage setup={setup} />
}
