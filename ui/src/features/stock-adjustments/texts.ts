// The stock adjustment page's texts; merged into the resource tree by ../../i18n.
import { stockDocEn, stockDocVi } from '../../components/document/stockDocTexts'

export const vi = {
  adjustments: {
    ...stockDocVi,
    title: 'Điều chỉnh kho',
    subtitle: 'Ghi số lượng thực tế đếm được',
    add: 'Tạo phiếu điều chỉnh',
    colCount: 'Số dòng',
    newTitle: 'Tạo phiếu điều chỉnh',
    notePlaceholder: 'Kỳ kiểm kê tháng...',
    linesTitle: 'Danh sách kiểm kê',
    colSystem: 'Tồn HT',
    colActualInput: 'SL thực tế',
    colActual: 'Thực tế',
    colDiff: 'Chênh lệch',
    chooseWarehouse: '-- Chọn kho --',
    hint: 'Nhập số lượng thực tế đếm được. Hệ thống tự tính chênh lệch và điều chỉnh tồn kho.',
    surplusCost: 'Giá vốn phần thừa (/{{unit}}) — gợi ý giá nhập gần nhất, sửa được',
    errProduct: 'Vui lòng chọn sản phẩm',
    deleteConfirm: 'Xác nhận xoá phiếu điều chỉnh? Tồn kho sẽ được hoàn nguyên.',
  },
}

export const en: typeof vi = {
  adjustments: {
    ...stockDocEn,
    title: 'Stock adjustments',
    subtitle: 'Record the counted quantities',
    add: 'New adjustment',
    colCount: 'Lines',
    newTitle: 'New adjustment',
    notePlaceholder: 'Count of month...',
    linesTitle: 'Counted goods',
    colSystem: 'System',
    colActualInput: 'Counted qty',
    colActual: 'Counted',
    colDiff: 'Difference',
    chooseWarehouse: '-- Choose warehouse --',
    hint: 'Type the counted quantity. The difference is computed and the stock adjusted for you.',
    surplusCost: 'Cost of the surplus (/{{unit}}) — latest purchase price suggested, editable',
    errProduct: 'Choose a product',
    deleteConfirm: 'Delete this adjustment? The stock will be restored.',
  },
}
