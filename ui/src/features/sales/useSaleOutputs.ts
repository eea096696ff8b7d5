import { useMemo } from 'react'
import { useTranslation } from 'react-i18next'
import type { useDocFrame } from '../../components/document/frame'
import { savedDocumentOutputs } from '../../components/document/pageParts'
import { fetchSalePrintRecord } from './api'
import type { SaleRow } from './model'

export type SaleFrame = ReturnType<typeof useDocFrame<SaleRow>>

/** Print, PDF, Word and workbook of one stored order, from a fresh load. */
export function useSaleOutputs(frame: SaleFrame, id: string | undefined) {
  const { t } = useTranslation()
  return useMemo(() => {
    const build = async () => {
      const d = id ? await frame.load<SaleRow>(id) : null
      if (!d) throw new Error(t('docs.frame.errLoad'))
      return {
        kind: 'sale' as const,
        record: await fetchSalePrintRecord(d, t),
        title: t('sales.printTitle', { no: d.order_no }),
        fileStem: `DonBan_${d.order_no}`,
      }
    }
    return savedDocumentOutputs(build)
  }, [frame, id, t])
}
