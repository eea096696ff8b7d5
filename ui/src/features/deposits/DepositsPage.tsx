import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { PiggyBank } from 'lucide-react'
import {
  NO_DEBT,
  useCustomerChoices,
  useSupplierChoices,
  useProductChoices,
  useAccountChoices,
} from '../../api/pickers'
import { AddButton } from '../../components/Button'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { useDocFrame } from '../../components/document/frame'
import type { PageEntry } from '../../lib/pageEntry'
import { deleteDeposit, fetchHoldSetting } from './api'
import { DepositDetail } from './DepositDetail'
import { DepositFormDialog, type DepositChoices } from './DepositForm'
import { depositColumns } from './depositColumns'
import { defaultHoldDays, statusKey, type DepositRow } from './model'

export type { DepositForm, DepositItem, DepositLine, DepositRow } from './model'

const K = 'operations.deposits'

export function DepositsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const [status, setStatus] = useState('')
  const frame = useDocFrame<DepositRow>({ path: '/deposits', pagePath: entry?.path ?? '/deposits' })
  const { list, drawer, open } = frame
  const [holdDays, setHoldDays] = useState(60)
  const choices: DepositChoices = {
    customers: useCustomerChoices(NO_DEBT),
    suppliers: useSupplierChoices(NO_DEBT),
    products: useProductChoices(),
    accounts: useAccountChoices(),
  }
  useEffect(() => {
    void fetchHoldSetting().then((v) => {
      if (v !== undefined) setHoldDays(defaultHoldDays(v))
    })
  }, [])

  const remove = async (r: DepositRow) => {
    if (
      !(await confirmAsk(t(`${K}.deleteConfirm`, { no: r.deposit_no }), {
        title: t(`${K}.deleteTitle`),
        variant: 'destructive',
      }))
    )
      return
    if (await deleteDeposit(r.id)) {
      frame.close()
      list.refetch()
    }
  }
  const columns = depositColumns(t, {
    open: (mode, r) => open(mode, r.id, r),
    remove: (r) => void remove(r),
    renamed: list.refetch,
  })

  return (
    <DocumentPage
      icon={PiggyBank}
      title={t(`${K}.title`)}
      subtitle={t(`${K}.subtitle`)}
      actions={<AddButton onClick={() => open('new')}>{t(`${K}.add`)}</AddButton>}
      filters={
        <>
          <div className="w-52">
            <SelectField
              ariaLabel={t(`${K}.colStatus`)}
              searchable={false}
              options={[
                { value: '', label: t(`${K}.allStatuses`) },
                ...Object.entries(statusKey).map(([v, k]) => ({ value: v, label: t(`${K}.${k}`) })),
              ]}
              value={status}
              onChange={(v) => {
                setStatus(v)
                list.setFilters({ status: v || undefined })
              }}
            />
          </div>
        </>
      }
      tableId="deposits"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      serverSort={false}
      drawer={
        drawer &&
        (drawer.mode === 'view' ? (
          <DepositDetail key={drawer.key} state={drawer} frame={frame} choices={choices} />
        ) : (
          <DepositFormDialog key={drawer.key} state={drawer} frame={frame} choices={choices} holdDays={holdDays} />
        ))
      }
    />
  )
}
