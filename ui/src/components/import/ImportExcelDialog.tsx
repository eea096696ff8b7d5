import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import axios from 'axios'
import { Download, Upload } from 'lucide-react'
import { Button } from '../Button'
import { DataTable, type Column } from '../DataTable'
import { Modal } from '../Modal'
import type { ImportKind } from './columns'
import { sendImport, type ImportRequest, type ImportResult, type ImportResultRow } from './api'
import { downloadImportTemplate, readImportFile, type ImportRow } from './sheet'

export { IMPORT_TIMEOUT_MS, type ImportAction, type ImportResult, type ImportResultRow } from './api'

/** The text of a failed read or call: the answer's `error`, its `message`, the error's own message, or the error as text. */
export function importErrorText(err: unknown): string {
  const data = axios.isAxiosError(err) ? err.response?.data : undefined
  if (data && typeof data === 'object') {
    const b = data as { error?: unknown; message?: unknown }
    if (typeof b.error === 'string' && b.error) return b.error
    if (typeof b.message === 'string' && b.message) return b.message
  }
  if (err instanceof Error && err.message) return err.message
  return String(err)
}

/**
 * Whether a failed import certainly wrote nothing: only a refusal the
 * server answered (a 4xx with a body) says so. A time-out, a dropped
 * connection or a 5xx from a proxy leave the outcome open — the server may
 * still be writing, and a blind retry would create every code-less row a
 * second time under new codes.
 */
export function isDefiniteRefusal(err: unknown): boolean {
  if (!axios.isAxiosError(err) || !err.response) return false
  const { status, data } = err.response
  if (status < 400 || status >= 500) return false
  if (data === undefined || data === null) return false
  if (typeof data === 'string') return data.trim() !== ''
  return true
}

const chip: Record<string, string> = {
  create: 'bg-success/15 text-success',
  update: 'bg-info/15 text-info',
  skip: 'bg-muted text-muted-foreground',
  error: 'bg-destructive/15 text-destructive',
}

// The two options outlive the dialog's closing, as long as the page lives.
type Options = { onDuplicate: 'skip' | 'update'; createGroups: boolean }

/**
 * The dialog's file, its rows and the server's answers: emptied each time the
 * dialog opens, and the rows checked by a dry run each time they or the
 * options change, until the import itself has answered.
 */
function useImportRun(open: boolean, kind: ImportKind) {
  const { t } = useTranslation()
  const [options, setOptions] = useState<Options>({ onDuplicate: 'skip', createGroups: true })
  const [fileName, setFileName] = useState('')
  const [rows, setRows] = useState<ImportRow[] | null>(null)
  const [unknown, setUnknown] = useState<string[]>([])
  const [preview, setPreview] = useState<ImportResult | null>(null)
  const [result, setResult] = useState<ImportResult | null>(null)
  const [busy, setBusy] = useState(false)
  const [message, setMessage] = useState('')
  const [unsure, setUnsure] = useState('')
  const [onlyIssues, setOnlyIssues] = useState(false)
  const [recheck, setRecheck] = useState(0)
  const input = useRef<HTMLInputElement>(null)
  // Every dry run and read takes a new number; an answer of an older one is dropped.
  const runSeq = useRef(0)

  const clear = () => {
    runSeq.current += 1
    setFileName('')
    setRows(null)
    setUnknown([])
    setPreview(null)
    setResult(null)
    setBusy(false)
    setMessage('')
    setUnsure('')
    setOnlyIssues(false)
    if (input.current) input.current.value = ''
  }

  useEffect(() => {
    if (open) clear()
  }, [open])

  const body = useCallback(
    (dryRun: boolean): ImportRequest => ({
      rows: rows ?? [],
      on_duplicate: options.onDuplicate,
      create_missing_groups: options.createGroups,
      dry_run: dryRun,
    }),
    [rows, options.onDuplicate, options.createGroups],
  )

  useEffect(() => {
    if (!open || !rows || rows.length === 0 || result) return
    const n = ++runSeq.current
    setBusy(true)
    setMessage('')
    sendImport(kind, body(true)).then(
      (answer) => {
        if (n !== runSeq.current) return
        setPreview(answer)
        setBusy(false)
      },
      (err) => {
        if (n !== runSeq.current) return
        setPreview(null)
        setMessage(t('importExcel.checkFailed', { msg: importErrorText(err) }))
        setBusy(false)
      },
    )
    // A result only comes after the rows were checked, and only clear() takes
    // it away, with the rows: a change of it starts no check.
  }, [open, rows, result, body, kind, t, recheck])

  return {
    options,
    setOptions,
    fileName,
    setFileName,
    rows,
    setRows,
    unknown,
    setUnknown,
    preview,
    setPreview,
    result,
    setResult,
    busy,
    setBusy,
    message,
    setMessage,
    unsure,
    setUnsure,
    onlyIssues,
    setOnlyIssues,
    setRecheck,
    input,
    runSeq,
    clear,
    body,
  }
}
type ImportRun = ReturnType<typeof useImportRun>
type T = ReturnType<typeof useTranslation>['t']

/** Reads the chosen file into rows; a later choice or a closing drops this one's answer. */
function pickFile(r: ImportRun, kind: ImportKind, t: T) {
  const pick = async (file: File) => {
    r.clear()
    r.setFileName(file.name)
    const n = r.runSeq.current
    try {
      const read = await readImportFile(file, kind)
      if (n !== r.runSeq.current) return
      if (read.noHeader) return r.setMessage(t('importExcel.noHeader'))
      if (read.rows.length === 0) return r.setMessage(t('importExcel.noRows'))
      r.setUnknown(read.unknownHeaders)
      r.setRows(read.rows)
    } catch (e) {
      if (n === r.runSeq.current) r.setMessage(t('importExcel.readError', { msg: importErrorText(e) }))
    }
  }
  return pick
}

/** The import itself: a refusal says so; an answer lost on the way checks the rows afresh. */
function importRunner(r: ImportRun, kind: ImportKind, t: T, onDone?: () => void) {
  const runImport = async () => {
    // Nothing read, nothing to write: an empty request would be answered as
    // an import of no rows.
    if (!r.rows) return
    const n = ++r.runSeq.current
    r.setBusy(true)
    r.setMessage('')
    r.setUnsure('')
    try {
      const answer = await sendImport(kind, r.body(false))
      if (n !== r.runSeq.current) return
      r.setResult(answer)
      r.setBusy(false)
      onDone?.()
    } catch (e) {
      if (n !== r.runSeq.current) return
      r.setBusy(false)
      if (isDefiniteRefusal(e)) {
        r.setMessage(t('importExcel.importFailed', { msg: importErrorText(e) }))
        return
      }
      // The rows may be written by now. The old preview would offer them as
      // new again: drop it and check afresh, which lists them as existing.
      r.setUnsure(t('importExcel.outcomeUnknown', { msg: importErrorText(e) }))
      r.setPreview(null)
      onDone?.()
      r.setRecheck((k) => k + 1)
    }
  }
  return runImport
}

function resultColumns(t: T): Column<ImportResultRow>[] {
  return [
    {
      key: 'row',
      title: t('importExcel.colRow'),
      align: 'right',
      render: (v) => <span className="font-mono">{String(v ?? '')}</span>,
    },
    {
      key: 'code',
      title: t('importExcel.colCode'),
      render: (v) => <span className="font-mono">{v === null || v === undefined || v === '' ? '—' : String(v)}</span>,
    },
    { key: 'name', title: t('importExcel.colName'), render: (v) => (v ? String(v) : '—') },
    {
      key: 'action',
      title: t('importExcel.colResult'),
      render: (v) => (
        <span className={`inline-flex rounded-full px-2 py-0.5 text-xs font-medium ${chip[String(v)] ?? chip.skip}`}>
          {t(`importExcel.act.${String(v)}`, { defaultValue: String(v) })}
        </span>
      ),
    },
    {
      key: 'errors',
      title: t('importExcel.colNote'),
      sortable: false,
      render: (_v, r) => (
        <div className="text-xs">
          {(r.errors ?? []).map((e, i) => (
            <div key={`e${i}`} className="text-destructive">
              {e}
            </div>
          ))}
          {(r.warnings ?? []).map((w, i) => (
            <div key={`w${i}`} className="text-muted-foreground">
              {w}
            </div>
          ))}
        </div>
      ),
    },
  ]
}

/** The template, the file choice and the two options, until the import has run. */
function ImportSetup({ r, kind, pick }: { r: ImportRun; kind: ImportKind; pick: (file: File) => Promise<void> }) {
  const { t } = useTranslation()
  const { input, fileName, unknown, options, setOptions, setMessage } = r
  return (
    <>
      <div className="flex flex-wrap items-center gap-2">
        <Button
          variant="outline"
          onClick={() =>
            void downloadImportTemplate(kind).catch((e) =>
              setMessage(t('importExcel.readError', { msg: importErrorText(e) })),
            )
          }
        >
          <Download className="h-4 w-4" aria-hidden />
          {t('importExcel.downloadTemplate')}
        </Button>
        <Button onClick={() => input.current?.click()}>
          <Upload className="h-4 w-4" aria-hidden />
          {t('importExcel.chooseFile')}
        </Button>
        <input
          ref={input}
          type="file"
          hidden
          data-testid="import-file"
          accept=".xlsx,.xls,.ods,.csv"
          onChange={(e) => {
            const f = e.target.files?.[0]
            if (f) void pick(f)
          }}
        />
        {fileName && (
          <span className="max-w-xs truncate text-xs text-muted-foreground" title={fileName}>
            {fileName}
          </span>
        )}
      </div>
      <p className="text-xs text-muted-foreground">
        {t('importExcel.chooseHint')}
        {kind === 'products' ? ` ${t('importExcel.guideNoStock')}` : ''}
      </p>
      {unknown.length > 0 && (
        <p className="text-warning">{t('importExcel.unknownCols', { cols: unknown.join(', ') })}</p>
      )}
      <div className="flex flex-wrap items-center gap-4">
        <span role="radiogroup" aria-label={t('importExcel.onDuplicate')} className="inline-flex items-center gap-3">
          <span>{t('importExcel.onDuplicate')}</span>
          {(['skip', 'update'] as const).map((v) => (
            <label key={v} className="inline-flex items-center gap-1">
              <input
                type="radio"
                name={`dup-${kind}`}
                checked={options.onDuplicate === v}
                onChange={() => setOptions((o) => ({ ...o, onDuplicate: v }))}
              />
              {t(v === 'skip' ? 'importExcel.dupSkip' : 'importExcel.dupUpdate')}
            </label>
          ))}
        </span>
        <label className="inline-flex items-center gap-1">
          <input
            type="checkbox"
            checked={options.createGroups}
            onChange={(e) => setOptions((o) => ({ ...o, createGroups: e.target.checked }))}
          />
          {t('importExcel.createGroups')}
        </label>
      </div>
    </>
  )
}

function ImportSummary({ r, kind, shown }: { r: ImportRun; kind: ImportKind; shown: ImportResult }) {
  const { t } = useTranslation()
  const { result, onlyIssues, setOnlyIssues } = r
  const tableRows = onlyIssues
    ? shown.rows.filter((row) => row.action === 'error' || (row.warnings?.length ?? 0) > 0)
    : shown.rows
  const list = (names: string[] | undefined) => (names ?? []).join(', ')
  return (
    <>
      {result && (
        <p role="status" className="font-medium text-success">
          {t('importExcel.done', {
            created: result.created,
            updated: result.updated,
            skipped: result.skipped,
            failed: result.failed,
          })}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${chip.create}`}>
          {t('importExcel.sumCreate', { n: shown.created })}
        </span>
        <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${chip.update}`}>
          {t('importExcel.sumUpdate', { n: shown.updated })}
        </span>
        <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${chip.skip}`}>
          {t('importExcel.sumSkip', { n: shown.skipped })}
        </span>
        <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${chip.error}`}>
          {t('importExcel.sumError', { n: shown.failed })}
        </span>
        <label className="ml-auto inline-flex items-center gap-1 text-xs">
          <input type="checkbox" checked={onlyIssues} onChange={(e) => setOnlyIssues(e.target.checked)} />
          {t('importExcel.onlyIssues')}
        </label>
      </div>
      {(shown.groups_created?.length ?? 0) > 0 && (
        <p>
          {t(result ? 'importExcel.groupsCreated' : 'importExcel.groupsNew', {
            list: list(shown.groups_created),
          })}
        </p>
      )}
      {(shown.units_created?.length ?? 0) > 0 && (
        <p>{t(result ? 'importExcel.unitsCreated' : 'importExcel.unitsNew', { list: list(shown.units_created) })}</p>
      )}
      {!result && shown.failed > 0 && <p className="text-destructive">{t('importExcel.errorRowsNote')}</p>}
      <div className="max-h-[50vh] overflow-auto">
        <DataTable
          tableId={`import-${kind}`}
          hideColumnPicker
          columns={resultColumns(t)}
          rows={tableRows}
          rowKey={(r, i) => `${r.row}-${i}`}
        />
      </div>
    </>
  )
}

export function ImportExcelDialog({
  open,
  onClose,
  kind,
  onDone,
}: {
  open: boolean
  onClose: () => void
  kind: ImportKind
  onDone?: () => void
}) {
  const { t } = useTranslation()
  const r = useImportRun(open, kind)
  const { preview, result, busy, message, unsure } = r
  const pick = pickFile(r, kind, t)
  const runImport = importRunner(r, kind, t, onDone)

  const shown = result ?? preview
  const n = preview ? preview.created + preview.updated : 0
  return (
    <Modal
      open={open}
      onClose={onClose}
      drawer
      size="xl"
      title={t('importExcel.title', { name: t(`importExcel.kind.${kind}`) })}
      footer={
        result ? (
          <Button onClick={onClose}>{t('importExcel.close')}</Button>
        ) : (
          <>
            <Button variant="outline" onClick={onClose}>
              {t('ui.cancel')}
            </Button>
            <Button disabled={!preview || n === 0 || busy} loading={busy && !!preview} onClick={() => void runImport()}>
              {t('importExcel.importBtn', { n })}
            </Button>
          </>
        )
      }
    >
      <div className="grid gap-3 text-sm">
        {!result && <ImportSetup r={r} kind={kind} pick={pick} />}
        {unsure && (
          <p role="alert" className="rounded-lg border border-warning/50 bg-warning/10 p-2 text-warning">
            {unsure}
          </p>
        )}
        {message && (
          <p role="alert" className="text-destructive">
            {message}
          </p>
        )}
        {busy && !preview && !result && (
          <p role="status" className="text-muted-foreground">
            {t('importExcel.checking')}
          </p>
        )}
        {shown && <ImportSummary r={r} kind={kind} shown={shown} />}
      </div>
    </Modal>
  )
}
