// The stock disposal page's texts; merged into the resource tree by ../../i18n.
import { stockDocEn, stockDocVi } from '../../components/document/stockDocTexts'

export const vi = {
  disposals: {
    ...stockDocVi,
    title: 'Xuất huỷ',
    subtitle: 'Ghi giảm hàng hỏng, hết hạn, mất mát',
    add: 'Tạo phiếu xuất huỷ',
    colReason: 'Lý do',
    colTotalCost: 'Tổng giá vốn',
    newTitle: 'Tạo phiếu xuất huỷ',
    notePlaceholder: 'Lý do xuất huỷ...',
    linesTitle: 'Danh sách hàng huỷ',
    colQty: 'Số lượng',
    colLineCost: 'Thành tiền',
    chooseWarehouse: 'Kho xuất huỷ',
    costHint: 'Giá vốn sẽ được lấy tự động từ tồn kho (BQ).',
    available: 'Có thể huỷ',
    errLines: 'Vui lòng chọn sản phẩm và số lượng hợp lệ',
    deleteConfirm: 'Xác nhận xoá phiếu xuất huỷ? Hàng tồn sẽ được phục hồi.',
    fReason: 'Lý do:',
    fTotalCost: 'Tổng giá vốn:',
  },
}

export const en: typeof vi = {
  disposals: {
    ...stockDocEn,
    title: 'Disposals',
    subtitle: 'Write off damaged, expired or lost goods',
    add: 'New disposal',
    colReason: 'Reason',
    colTotalCost: 'Total cost',
    newTitle: 'New disposal',
    notePlaceholder: 'Reason for the disposal...',
    linesTitle: 'Goods written off',
    colQty: 'Quantity',
    colLineCost: 'Amount',
    chooseWarehouse: 'Disposal warehouse',
    costHint: 'The cost is taken from the stock (moving average).',
    available: 'Available',
    errLines: 'Choose a product and a valid quantity',
    deleteConfirm: 'Delete this disposal? The stock will be restored.',
    fReason: 'Reason:',
    fTotalCost: 'Total cost:',
  },
}
