import { create } from 'zustand'

export interface DocRef {
  doc_type: string
  id: string
  no: string
  [k: string]: unknown
}

export interface Notice {
  message: string
  refs: DocRef[]
  more: number
  kind: 'error' | 'info'
}

interface NoticeState {
  notice: Notice | null
  close: () => void
}

// At most one notice exists; a new one replaces it.
export const useNoticeStore = create<NoticeState>()((set) => ({
  notice: null,
  close: () => set({ notice: null }),
}))

export function openNotice(n: Notice): void {
  useNoticeStore.setState({ notice: n })
}
