import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Layers, Save } from 'lucide-react'
import { errorText } from '../../api/errors'
import { Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { PageHeader } from '../../components/Display'
import { NumberField } from '../../components/NumberField'
import { toast } from '../../stores/dialogs'
import { formatDate } from '../../lib/format'
import { GROUP_RATES_PATH, saveGroupRates, useRuleRows } from './api'
import { changedRates, type GroupRate } from './model'

export { changedRates, type GroupRate } from './model'

const k = (s: string) => `commissionKinds.groupPage.${s}`

export function GroupCommissionsPage() {
  const { t } = useTranslation()
  const list = useRuleRows<GroupRate>(GROUP_RATES_PATH)
  const [edited, setEdited] = useState<Record<string, number>>({})
  const [busy, setBusy] = useState(false)

  useEffect(() => {
    const next: Record<string, number> = {}
    for (const r of list.rows) next[r.group_id] = r.pct ?? 0
    setEdited(next)
  }, [list.rows])

  const changes = useMemo(() => changedRates(list.rows, edited), [list.rows, edited])

  const save = async () => {
    if (changes.some((c) => (c.pct ?? 0) > 100)) {
      toast(t(k('errPctMax')), 'error', 3_000)
      return
    }
    setBusy(true)
    try {
      await saveGroupRates(changes)
      toast(t(k('saved')), 'success', 3_000)
      list.reload()
    } catch (e) {
      toast(errorText(e, t(k('errSave'))), 'error')
    } finally {
      setBusy(false)
    }
  }

  const columns: Column<GroupRate>[] = [
    { key: 'group_code', title: t(k('colCode')), render: (v) => (v ? String(v) : '—') },
    { key: 'group_name', title: t(k('colName')) },
    { key: 'product_count', title: t(k('colCount')), align: 'right', render: (v) => String(Number(v) || 0) },
    {
      key: 'pct',
      title: t(k('colPct')),
      align: 'right',
      sortable: false,
      render: (_v, r) => (
        <div className="ml-auto w-32" onClick={(e) => e.stopPropagation()}>
          <NumberField
            ariaLabel={`${t(k('colPct'))}: ${r.group_name}`}
            suffix="%"
            decimals={2}
            min={0}
            value={edited[r.group_id] ?? 0}
            onChange={(n) => setEdited((m) => ({ ...m, [r.group_id]: n }))}
          />
        </div>
      ),
    },
    {
      key: 'valid_from',
      title: t(k('colFrom')),
      render: (v, r) => (r.pct === null || r.pct === undefined ? '—' : v ? formatDate(Number(v)) : t(k('allOrders'))),
    },
  ]

  return (
    <div>
      <PageHeader
        icon={Layers}
        title={t(k('title'))}
        subtitle={t(k('subtitle'))}
        actions={
          <Button loading={busy} disabled={changes.length === 0} onClick={() => void save()}>
            <Save className="h-4 w-4" aria-hidden />
            {t(k('save'))}
          </Button>
        }
      />
      <p className="mb-3 rounded-lg border border-warning/40 bg-warning/10 p-3 text-sm">{t(k('note'))}</p>
      <DataTable
        tableId="group-commissions"
        columns={columns}
        rows={list.rows}
        loading={list.loading}
        error={list.error}
        onRetry={list.reload}
        rowKey={(r) => r.group_id}
      />
    </div>
  )
}
