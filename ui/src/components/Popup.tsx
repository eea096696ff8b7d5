import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
  type RefObject,
} from 'react'
import { pushLayer } from '../lib/layers'

// Open lists, calendars and menus are drawn in fixed position against the
// window, above everything of the dialog or page they belong to: a line
// table, a drawer or a dialog that scrolls or clips its content can then
// never hide them. They stay inside their field's own markup (a list still
// belongs to its row and its dialog); an ancestor that moves fixed boxes
// (a blurred filter bar) is measured and made up for.
export const POPUP_Z = 1100
const GAP = 4
const EDGE = 8

export interface PopupPlace {
  left: number
  top?: number
  bottom?: number
  width: number
  /** Height left for the content on the chosen side. */
  room: number
  above: boolean
}

/**
 * Where a popup of `need` pixels goes for a field at `r` in a window of
 * `vw` × `vh`: under the field, or above it when the room below is short and
 * more is above; as wide as the field at least, kept inside the window.
 */
export function placePopup(
  r: { left: number; top: number; bottom: number; width: number },
  vw: number,
  vh: number,
  need: number,
  minWidth: number,
  maxWidth: number,
  alignEnd = false,
): PopupPlace {
  const below = vh - r.bottom - GAP - EDGE
  const aboveRoom = r.top - GAP - EDGE
  const above = below < need && aboveRoom > below
  const widest = Math.max(0, vw - 2 * EDGE)
  const width = Math.min(Math.max(r.width, minWidth), maxWidth, widest)
  const left = Math.max(EDGE, Math.min(alignEnd ? r.left + r.width - width : r.left, vw - EDGE - width))
  const room = Math.max(0, above ? aboveRoom : below)
  return above
    ? { left, bottom: vh - r.top + GAP, width, room, above }
    : { left, top: r.bottom + GAP, width, room, above }
}

export interface PopupProps {
  /** The field the popup belongs to. */
  anchor: RefObject<HTMLElement | null>
  onClose: () => void
  children: (room: number) => ReactNode
  /** The height it would like to have below the field before flipping above. */
  need?: number
  minWidth?: number
  maxWidth?: number
  /** A fixed width (the calendar). */
  width?: number
  role?: string
  ariaLabel?: string
  className?: string
  /** The element of the popup itself, for focus and for outside-click tests. */
  panelRef?: RefObject<HTMLDivElement | null>
  /** Lined up with the field's right edge (a menu of a button at the right). */
  alignEnd?: boolean
}

/**
 * An open list, calendar or menu: on top of the layer stack (Escape closes
 * it alone), closed by a press outside both the field and itself, and moved
 * with the field when anything scrolls or the window changes size.
 */
export function Popup({
  anchor,
  onClose,
  children,
  need = 260,
  minWidth = 224,
  maxWidth = 512,
  width,
  role,
  ariaLabel,
  className = '',
  panelRef,
  alignEnd,
}: PopupProps) {
  const own = useRef<HTMLDivElement>(null)
  const panel = panelRef ?? own
  const where = useCallback((): PopupPlace | null => {
    const el = anchor.current
    return el
      ? placePopup(
          el.getBoundingClientRect(),
          window.innerWidth,
          window.innerHeight,
          need,
          width ?? minWidth,
          width ?? maxWidth,
          alignEnd,
        )
      : null
  }, [anchor, need, minWidth, maxWidth, width, alignEnd])
  // Placed from the first drawing on: a hidden box could not take the focus.
  const [place, setPlace] = useState<PopupPlace | null>(where)
  const shift = useRef({ x: 0, y: 0 })
  const closeRef = useRef(onClose)
  closeRef.current = onClose

  useLayoutEffect(() => {
    const measure = () => {
      const p = where()
      if (p) setPlace(p)
    }
    measure()
    window.addEventListener('scroll', measure, true)
    window.addEventListener('resize', measure)
    return () => {
      window.removeEventListener('scroll', measure, true)
      window.removeEventListener('resize', measure)
    }
  }, [where])

  // Where the box really landed: an ancestor that is a containing block for
  // fixed boxes (a filter, a transform) moves it; the difference is taken off.
  useLayoutEffect(() => {
    const el = panel.current
    if (!place || !el) return
    const r = el.getBoundingClientRect()
    if (r.width === 0 && r.height === 0) return // not laid out (a test page)
    const dx = r.left - place.left
    const dy = place.above ? r.bottom - (window.innerHeight - (place.bottom ?? 0)) : r.top - (place.top ?? 0)
    if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) return
    shift.current = { x: shift.current.x + dx, y: shift.current.y + dy }
    setPlace({ ...place })
  }, [place, panel])

  useEffect(() => {
    const pop = pushLayer(() => ({ kind: 'popup', onEscape: () => closeRef.current() }))
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node
      if (anchor.current?.contains(t) || panel.current?.contains(t)) return
      closeRef.current()
    }
    document.addEventListener('mousedown', onDown)
    return () => {
      pop()
      document.removeEventListener('mousedown', onDown)
    }
  }, [anchor, panel])

  const { x, y } = shift.current
  const style: CSSProperties = place
    ? {
        position: 'fixed',
        zIndex: POPUP_Z,
        left: place.left - x,
        top: place.top === undefined ? undefined : place.top - y,
        bottom: place.bottom === undefined ? undefined : place.bottom + y,
        width: place.width,
        maxHeight: place.room,
      }
    : { position: 'fixed', zIndex: POPUP_Z, left: 0, top: 0, visibility: 'hidden' }
  return (
    <div
      ref={panel}
      role={role}
      aria-label={ariaLabel}
      data-popup=""
      style={style}
      className={`flex flex-col rounded-lg border bg-popover shadow-lg ${className}`}
    >
      {children(place?.room ?? need)}
    </div>
  )
}
