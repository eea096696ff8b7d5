import { Package } from 'lucide-react'
import { useProductImage } from '../api/productImages'

/** A product's picture as a small square; a package icon on a muted square while loading, without picture or on failure. */
export function ProductThumb({
  filename,
  size = 28,
  alt = '',
}: {
  filename?: string | null
  size?: number
  alt?: string
}) {
  const { url } = useProductImage(filename)
  const box = { width: size, height: size }
  if (url) return <img src={url} alt={alt} style={box} className="shrink-0 rounded object-cover" />
  return (
    <span
      role="img"
      aria-label={alt || undefined}
      aria-hidden={alt ? undefined : true}
      style={box}
      className="inline-flex shrink-0 items-center justify-center rounded bg-muted text-muted-foreground"
    >
      <Package style={{ width: Math.round(size * 0.6), height: Math.round(size * 0.6) }} aria-hidden />
    </span>
  )
}
