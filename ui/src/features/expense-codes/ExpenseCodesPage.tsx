import { Tags } from 'lucide-react'
import { SimpleMasterPage, type MasterRecord, type SimpleMasterSetup } from '../../components/master/SimpleMasterPage'
import { EXPENSE_CODES_PATH } from './api'

const setup: SimpleMasterSetup<MasterRecord> = {
  path: EXPENSE_CODES_PATH,
  entity: 'expense_codes',
  texts: 'md.expenseCodes',
  icon: Tags,
  blank: () => ({ code: '', name: '', is_active: true }),
  columns: (k) => [{ key: 'name', title: k('colName') }],
  body: (f) => ({ name: f.name.trim(), is_active: f.is_active !== false }),
}

export function ExpenseCodesPage() {
  return <SimpleMasterPage setup={setup} />
}
