import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { FileText } from 'lucide-react'
import { AddButton } from '../../components/Button'
import { SelectField } from '../../components/SelectField'
import { DocumentPage } from '../../components/document/DocumentPage'
import { useDocFrame } from '../../components/document/frame'
import type { PageEntry } from '../../lib/pageEntry'
import { QuotationDrawer } from './QuotationForm'
import { quotationColumns } from './quotationColumns'
import type { QuotationRow } from './model'

export type { QuotationItem, QuotationRow, QuoteForm, QuoteLine } from './model'

export function QuotationsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const [q, setQ] = useState('')
  const [status, setStatus] = useState('')
  const frame = useDocFrame<QuotationRow>({ path: '/quotations', pagePath: entry?.path ?? '/quotations', pageSize: 50 })
  const { list, drawer, open, remove } = frame
  const applyFilters = (nq: string, ns: string) => list.setFilters({ q: nq, status: ns })

  const ask = (r: QuotationRow) =>
    remove(r.id, { title: t('quotations.deleteTitle'), message: t('quotations.deleteConfirm', { no: r.quote_no }) })
  const columns = quotationColumns(t, {
    open: (mode, r) => open(mode, r.id, r),
    remove: (r) => void ask(r),
    renamed: list.refetch,
  })

  return (
    <DocumentPage
      icon={entry?.icon ?? FileText}
      title={t('quotations.title')}
      subtitle={t('quotations.subtitle')}
      actions={<AddButton onClick={() => open('new')}>{t('quotations.add')}</AddButton>}
      search={{
        placeholder: t('quotations.search'),
        onChange: (s) => {
          setQ(s)
          applyFilters(s, status)
        },
      }}
      filters={
        <div className="w-56">
          <SelectField
            ariaLabel={t('quotations.colStatus')}
            searchable={false}
            options={[
              { value: '', label: t('quotations.allStatuses') },
              { value: 'open', label: t('quotations.statusOpen') },
              { value: 'converted', label: t('quotations.statusConverted') },
              { value: 'expired', label: t('quotations.statusExpired') },
            ]}
            value={status}
            onChange={(v) => {
              setStatus(v)
              applyFilters(q, v)
            }}
          />
        </div>
      }
      tableId="quotations"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <QuotationDrawer key={drawer.key} state={drawer} frame={frame} />}
    />
  )
}
