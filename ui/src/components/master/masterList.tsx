// The list page of a master record kept in groups — products, customers,
// suppliers: a list tab with search, group and status filters over a paged
// table, a groups tab, the import button, and the row actions every such
// record has (rename the code, switch active, delete or deactivate).
import { useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Upload, type LucideIcon } from 'lucide-react'
import { payload } from '../../api/payload'
import { errorText, isBlockedError, showRefsNotice } from '../../api/errors'
import { useList } from '../../api/hooks'
import { confirmAsk } from '../../stores/dialogs'
import { DataTable, listTableProps, type Column } from '../DataTable'
import { PageHeader } from '../Display'
import { AddButton, Button } from '../Button'
import { Modal } from '../Modal'
import { Switch } from '../ConfirmDialog'
import { SearchBox } from '../SearchBox'
import { SelectField } from '../SelectField'
import { GroupTab, Tabs, useGroups, useStatusLine } from './parts'
import { deleteMaster, renameCode, toggleActive } from './api'

export interface MasterRow {
  id?: string
  name: string
  is_active?: boolean
  [k: string]: unknown
}

type StatusFilter = 'all' | 'active' | 'inactive'

/** The state and row actions of a grouped master list; `deletedNotice` picks the server's word on a delete that only deactivated. */
export function useGroupedMaster<T extends MasterRow>({
  path,
  groupsPath,
  entity,
  k,
  deletedNotice,
}: {
  path: string
  groupsPath: string
  entity: string
  k: (x: string, o?: Record<string, unknown>) => string
  deletedNotice: (data: unknown) => string
}) {
  const { t } = useTranslation()
  const status = useStatusLine()
  const list = useList<T>(path, { all: true })
  const { groups, reload: reloadGroups, select: groupsSelect } = useGroups(groupsPath)
  const [tab, setTab] = useState<'list' | 'groups'>('list')
  const [groupFilter, setGroupFilter] = useState('')
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all')
  const [editing, setEditing] = useState<{ row: T | null; key: number } | null>(null)
  const [importing, setImporting] = useState(false)
  const [addingGroup, setAddingGroup] = useState(false)
  const seq = useRef(0)

  const applyFilters = (group: string, st: StatusFilter) => {
    const f: Record<string, unknown> = st === 'all' ? { all: true } : { is_active: st === 'active' }
    if (group) f.group_id = group
    list.setFilters(f)
  }
  const open = (row: T | null) => {
    seq.current += 1
    setEditing({ row, key: seq.current })
  }
  const toggle = async (r: T) => {
    try {
      const notice = await toggleActive(entity, r.id!, !(r.is_active !== false))
      if (notice) status.show(notice, 'info', 8_000)
      list.refetch()
    } catch (e) {
      status.show(errorText(e, t('md.common.errToggle')))
    }
  }
  const rename = async (r: T, code: string) => {
    try {
      await renameCode(path, r.id!, code)
      list.refetch()
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, t('md.common.errRename')))
    }
  }
  const remove = async (r: T) => {
    if (!(await confirmAsk(k('deleteConfirm', { name: r.name }), { title: k('deleteTitle'), variant: 'destructive' })))
      return
    try {
      const answer = await deleteMaster(path, r.id!)
      if (!showRefsNotice(answer)) {
        const msg = deletedNotice(answer)
        if (msg) status.show(msg, 'info')
      }
      list.refetch()
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, t('md.common.errDelete')))
    }
  }

  return {
    status,
    list,
    groups,
    reloadGroups,
    groupsSelect,
    groupsPath,
    tab,
    setTab,
    groupFilter,
    setGroupFilter,
    statusFilter,
    setStatusFilter,
    applyFilters,
    editing,
    close: () => setEditing(null),
    open,
    importing,
    setImporting,
    addingGroup,
    setAddingGroup,
    toggle,
    rename,
    remove,
  }
}

export type GroupedMaster<T extends MasterRow> = ReturnType<typeof useGroupedMaster<T>>

/** The `message` a delete answered with, from its payload or the answer itself. */
export function answerMessage(data: unknown): string {
  const d = payload<Record<string, unknown>>(data)
  return (
    (d && typeof d === 'object' && typeof d.message === 'string' ? d.message : '') ||
    (typeof (data as Record<string, unknown>)?.message === 'string'
      ? String((data as Record<string, unknown>).message)
      : '')
  )
}

/** The page itself; `children` holds the form and import dialogs of the record. */
export function GroupedMasterView<T extends MasterRow>({
  m,
  icon,
  k,
  tableId,
  columns,
  children,
}: {
  m: GroupedMaster<T>
  icon: LucideIcon
  k: (x: string, o?: Record<string, unknown>) => string
  tableId: string
  columns: Column<T>[]
  children: ReactNode
}) {
  const { t } = useTranslation()
  const { list, groups, tab } = m
  return (
    <div>
      <PageHeader
        icon={icon}
        title={k('title')}
        subtitle={k('subtitle')}
        actions={
          tab === 'list' ? (
            <>
              <Button variant="outline" onClick={() => m.setImporting(true)}>
                <Upload className="h-4 w-4" aria-hidden />
                {t('importExcel.btn')}
              </Button>
              <AddButton onClick={() => m.open(null)}>{k('add')}</AddButton>
            </>
          ) : (
            <AddButton onClick={() => m.setAddingGroup(true)}>{t('md.common.addGroup')}</AddButton>
          )
        }
      />
      <Tabs
        value={tab}
        onChange={m.setTab}
        tabs={[
          { key: 'list', label: k('tabList') },
          { key: 'groups', label: k('tabGroups') },
        ]}
      />
      {tab === 'list' ? (
        <>
          <div className="filter-bar mb-3">
            <SearchBox value="" onChange={list.setSearch} placeholder={k('search')} />
            <SelectField
              value={m.groupFilter}
              ariaLabel={k('colGroup')}
              onChange={(v) => {
                m.setGroupFilter(v)
                m.applyFilters(v, m.statusFilter)
              }}
              options={[
                { value: '', label: t('md.common.allGroups') },
                ...groups.map((g) => ({ value: g.id, label: g.name })),
              ]}
              {...m.groupsSelect}
            />
            <SelectField
              searchable={false}
              value={m.statusFilter}
              ariaLabel={t('md.common.status')}
              onChange={(v) => {
                m.setStatusFilter(v as StatusFilter)
                m.applyFilters(m.groupFilter, v as StatusFilter)
              }}
              options={[
                { value: 'all', label: t('md.common.allStatus') },
                { value: 'active', label: k('active') },
                { value: 'inactive', label: k('inactive') },
              ]}
            />
          </div>
          {m.status.node}
          <DataTable
            tableId={tableId}
            columns={columns}
            {...listTableProps(list)}
            rowKey={(r) => String(r.id)}
            onRowClick={m.open}
          />
        </>
      ) : (
        <GroupTab
          path={m.groupsPath}
          groups={groups}
          load={m.groupsSelect}
          reload={m.reloadGroups}
          texts={{ addTitle: k('addGroupTitle'), editTitle: k('editGroupTitle') }}
          adding={m.addingGroup}
          onAddingDone={() => m.setAddingGroup(false)}
        />
      )}
      {children}
    </div>
  )
}

/** The record's form drawer: the status line beside cancel and save in its footer. */
export function MasterFormDrawer({
  title,
  statusNode,
  saving,
  onClose,
  onSave,
  children,
}: {
  title: string
  statusNode: ReactNode
  saving: boolean
  onClose: () => void
  onSave: () => void
  children: ReactNode
}) {
  const { t } = useTranslation()
  return (
    <Modal
      open
      drawer
      onClose={onClose}
      title={title}
      footer={
        <>
          {statusNode && <span className="mr-auto">{statusNode}</span>}
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={saving} onClick={onSave}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      {children}
    </Modal>
  )
}

/** The active switch of a record being edited, with its state spelled out beside it. */
export function ActiveSwitchLine({
  active,
  activeText,
  inactiveText,
  onChange,
}: {
  active: boolean
  activeText: string
  inactiveText: string
  onChange: (v: boolean) => void
}) {
  const { t } = useTranslation()
  return (
    <div className="flex items-center gap-2 text-sm">
      <Switch checked={active} label={t('md.common.status')} onChange={onChange} />
      <span>
        {t('md.common.status')}: {active ? activeText : inactiveText}
      </span>
    </div>
  )
}
