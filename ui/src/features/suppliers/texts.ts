// Texts of the supplier page; the keys mirror the customer page's, and the labels every partner page shows alike come from the partner kit.
import { partnerEn, partnerVi } from '../../components/partners/partnerTexts'

export const vi = {
  md: {
    suppliers: {
      ...partnerVi,
      title: 'Nhà cung cấp',
      subtitle: 'Quản lý nhà cung cấp và nhóm nhà cung cấp',
      add: 'Thêm NCC',
      tabList: 'Danh sách NCC',
      tabGroups: 'Nhóm NCC',
      addTitle: 'Thêm NCC',
      editTitle: 'Sửa NCC',
      addGroupTitle: 'Thêm nhóm NCC',
      editGroupTitle: 'Sửa nhóm NCC',
      colCode: 'Mã NCC',
      colName: 'Tên nhà cung cấp',
      fCode: 'Mã NCC',
      fName: 'Tên nhà cung cấp',
      fGroup: 'Nhóm NCC',
      fLimit: 'Hạn mức nợ',
      fOpening: 'Số dư công nợ đầu kỳ phải trả (₫) — âm = NCC nợ ta',
      taxDupNew: 'Mã số thuế này đã tồn tại ở nhà cung cấp {{name}} (mã {{code}}) — vẫn có thể tạo',
      taxDupEdit: 'Đã có nhà cung cấp {{name}} (mã {{code}}) dùng mã số thuế {{tax}}',
      taxDupMore: ' và {{n}} nhà cung cấp khác',
      renamePrompt: 'Đổi mã NCC "{{code}}" thành:',
      deleteTitle: 'Xoá hẳn nhà cung cấp',
      deleteConfirm:
        'Xoá HẲN "{{name}}"? Thao tác này KHÔNG THỂ hoàn tác. Nếu NCC đã phát sinh giao dịch thì không xoá hẳn được — app tự chuyển sang "Ngừng giao dịch" (giữ lịch sử); cũng có thể dùng công tắc ở cột Trạng thái.',
    },
  },
}

export const en: typeof vi = {
  md: {
    suppliers: {
      ...partnerEn,
      title: 'Suppliers',
      subtitle: 'Manage suppliers and supplier groups',
      add: 'Add supplier',
      tabList: 'Suppliers',
      tabGroups: 'Supplier groups',
      addTitle: 'Add supplier',
      editTitle: 'Edit supplier',
      addGroupTitle: 'Add supplier group',
      editGroupTitle: 'Edit supplier group',
      colCode: 'Code',
      colName: 'Supplier name',
      fCode: 'Supplier code',
      fName: 'Supplier name',
      fGroup: 'Supplier group',
      fLimit: 'Credit limit',
      fOpening: 'Opening payable (₫) — negative = the supplier owes us',
      taxDupNew: 'This tax code already belongs to supplier {{name}} (code {{code}}) — you can still create it',
      taxDupEdit: 'Supplier {{name}} (code {{code}}) already uses tax code {{tax}}',
      taxDupMore: ' and {{n}} other suppliers',
      renamePrompt: 'Rename supplier code "{{code}}" to:',
      deleteTitle: 'Delete supplier permanently',
      deleteConfirm:
        'Delete "{{name}}" PERMANENTLY? This CANNOT be undone. A supplier with transactions cannot be deleted — the app switches it to "Stopped trading" (history kept); you can also use the switch in the Status column.',
    },
  },
}
