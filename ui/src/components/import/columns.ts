// The columns of the three spreadsheet imports and the header matching that
// lets a template filled in either language, or a sheet typed by hand with
// the usual spellings, be read back.
import i18n from '../../i18n'

export type ImportKind = 'customers' | 'suppliers' | 'products'

export interface ImportColumn {
  key: string
  required?: boolean
  /** Header spellings, already normalised. */
  aliases: string[]
  /** The template's example cell; a number stays a number. */
  example: string | number
}

export const IMPORT_ROUTES: Record<ImportKind, string> = {
  customers: '/customers/import',
  suppliers: '/suppliers/import',
  products: '/products/import',
}

const phone: ImportColumn = {
  key: 'phone',
  aliases: ['sdt', 'dt', 'dien thoai', 'so dien thoai', 'phone'],
  example: '0912345678',
}
const address: ImportColumn = { key: 'address', aliases: ['dia chi', 'address'], example: '12 Lê Lợi, Quận 1, TP.HCM' }
const email: ImportColumn = { key: 'email', aliases: ['email', 'e mail', 'thu dien tu'], example: '' }
const taxCode: ImportColumn = { key: 'tax_code', aliases: ['mst', 'ma so thue', 'tax code'], example: '' }
const openingDateAliases = [
  'ngay xac nhan no dau ky',
  'ngay xac nhan cong no dau ky',
  'ngay xac nhan',
  'ngay doi chieu no dau ky',
  'opening balance date',
]
const note: ImportColumn = { key: 'note', aliases: ['ghi chu', 'note'], example: '' }

export const IMPORT_COLUMNS: Record<ImportKind, ImportColumn[]> = {
  customers: [
    { key: 'code', aliases: ['ma', 'code', 'ma kh', 'ma khach hang'], example: '' },
    {
      key: 'name',
      required: true,
      aliases: ['ten', 'ho ten', 'name', 'ten kh', 'ten khach hang', 'khach hang'],
      example: 'Cửa hàng Minh Anh',
    },
    phone,
    address,
    email,
    taxCode,
    { key: 'group', aliases: ['nhom', 'group', 'nhom kh', 'nhom khach hang'], example: 'Khách sỉ' },
    { key: 'sales_employee', aliases: ['nv phu trach', 'nhan vien phu trach', 'nhan vien', 'sales'], example: '' },
    { key: 'credit_limit', aliases: ['han muc no', 'han muc cong no', 'credit limit'], example: 20000000 },
    { key: 'credit_days', aliases: ['so ngay no', 'han no', 'so ngay duoc no', 'credit days'], example: 30 },
    { key: 'opening_balance', aliases: ['no dau ky', 'cong no dau ky', 'opening balance'], example: 1500000 },
    { key: 'opening_balance_date', aliases: openingDateAliases, example: '01/06/2026' },
    { key: 'no_credit', aliases: ['cam no', 'no credit'], example: 'không' },
    note,
  ],
  suppliers: [
    { key: 'code', aliases: ['ma', 'code', 'ma ncc', 'ma nha cung cap'], example: '' },
    {
      key: 'name',
      required: true,
      aliases: ['ten', 'ho ten', 'name', 'ten ncc', 'ten nha cung cap', 'nha cung cap'],
      example: 'Công ty TNHH Thương mại Bình Minh',
    },
    phone,
    address,
    email,
    taxCode,
    { key: 'group', aliases: ['nhom', 'group', 'nhom ncc', 'nhom nha cung cap'], example: 'NCC chính' },
    { key: 'credit_limit', aliases: ['han muc no', 'han muc cong no', 'credit limit'], example: 50000000 },
    { key: 'credit_days', aliases: ['so ngay no', 'han no', 'credit days'], example: 30 },
    { key: 'opening_balance', aliases: ['no dau ky', 'cong no dau ky', 'opening balance'], example: 0 },
    { key: 'opening_balance_date', aliases: openingDateAliases, example: '' },
    note,
  ],
  products: [
    { key: 'code', aliases: ['ma', 'ma hang', 'ma hang hoa', 'ma sp', 'ma san pham', 'sku', 'code'], example: '' },
    {
      key: 'name',
      required: true,
      aliases: ['ten', 'ten hang', 'ten hang hoa', 'ten sp', 'ten san pham', 'name'],
      example: 'Nước ngọt Cola 330ml',
    },
    { key: 'unit', required: true, aliases: ['dvt', 'don vi', 'don vi tinh', 'don vi co so', 'unit'], example: 'Lon' },
    { key: 'group', aliases: ['nhom', 'nhom hang', 'nhom hang hoa', 'group'], example: 'Nước giải khát' },
    { key: 'default_price', aliases: ['gia', 'gia ban', 'don gia', 'price'], example: 12000 },
    { key: 'units', aliases: ['don vi quy doi', 'quy doi', 'conversion units'], example: 'Thùng=24=250000; Lốc=6' },
    { key: 'min_stock', aliases: ['ton toi thieu', 'min stock'], example: 24 },
    { key: 'track_lot_serial', aliases: ['theo lo', 'theo lo serial', 'quan ly lo', 'lot serial'], example: 'không' },
    { key: 'has_expiry', aliases: ['han dung', 'co han dung', 'han su dung', 'expiry'], example: 'không' },
    { key: 'color', aliases: ['mau', 'mau sac', 'color'], example: '' },
    note,
  ],
}

/**
 * A header cell reduced to plain lower-case ASCII words: accents and "đ"
 * folded, every other run of signs one blank. "Tên KH (*)" and "ten kh" meet.
 */
export function normalizeHeader(text: string): string {
  return String(text)
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[đĐ]/g, 'd')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim()
}

/** The display label of a column in one language. */
export function columnLabel(kind: ImportKind, key: string, lng?: string): string {
  return (lng ? i18n.getFixedT(lng) : i18n.t.bind(i18n))(`importExcel.cols.${kind}.${key}`) as string
}

/** Normalised header → column key: both languages' labels, then the aliases; the first claim of a text wins. */
export function buildHeaderMap(kind: ImportKind): Map<string, string> {
  const map = new Map<string, string>()
  const claim = (text: string, key: string) => {
    const n = normalizeHeader(text)
    if (n && !map.has(n)) map.set(n, key)
  }
  for (const col of IMPORT_COLUMNS[kind]) {
    claim(columnLabel(kind, col.key, 'vi'), col.key)
    claim(columnLabel(kind, col.key, 'en'), col.key)
    for (const a of col.aliases) claim(a, col.key)
  }
  return map
}
