// The labels and messages the stock adjustment and stock disposal pages show
// alike: the list's columns, the drawer's fields and buttons, the line cells
// and the refusals the stock document parts give. Each page spreads them into
// its own namespace, beside the texts that name what it does to the stock.
export const stockDocVi = {
  search: 'Tìm số phiếu...',
  colNo: 'Số phiếu',
  colDate: 'Ngày',
  colWarehouse: 'Kho',
  colNote: 'Ghi chú',
  detailTitle: 'Chi tiết: {{no}}',
  editTitle: 'Sửa {{no}}',
  date: 'Ngày chứng từ',
  note: 'Ghi chú',
  colProduct: 'Sản phẩm',
  colUnit: 'ĐVT',
  colLot: 'Lot/Serial',
  colActions: 'Thao tác',
  colCost: 'Giá vốn',
  chooseProduct: '-- Chọn SP --',
  chooseLot: 'Chọn lô',
  addLine: 'Thêm dòng',
  deleteLine: 'Xoá dòng',
  cancel: 'Huỷ',
  submit: 'Tạo phiếu',
  duplicate: 'Nhân bản',
  edit: 'Sửa',
  close: 'Đóng',
  errWarehouse: 'Chọn kho cho tất cả dòng hàng',
  errSave: 'Lỗi',
  errDelete: 'Lỗi xoá',
  fNo: 'Số phiếu:',
  fDate: 'Ngày:',
  fWarehouse: 'Kho:',
  fNote: 'Ghi chú:',
}

export const stockDocEn: typeof stockDocVi = {
  search: 'Search number...', colNo: 'Number', colDate: 'Date', colWarehouse: 'Warehouse', colNote: 'Note', detailTitle: 'Details: {{no}}',
  editTitle: 'Edit {{no}}', date: 'Document date', note: 'Note', colProduct: 'Product', colUnit: 'Unit', colLot: 'Lot/Serial', colActions: 'Actions',
  colCost: 'Cost', chooseProduct: '-- Choose product --', chooseLot: 'Choose lot', addLine: 'Add line', deleteLine: 'Delete line', cancel: 'Cancel',
  submit: 'Save document', duplicate: 'Duplicate', edit: 'Edit', close: 'Close', errWarehouse: 'Choose a warehouse on every line', errSave: 'Error',
  errDelete: 'Could not delete', fNo: 'Number:', fDate: 'Date:', fWarehouse: 'Warehouse:', fNote: 'Note:',
}
