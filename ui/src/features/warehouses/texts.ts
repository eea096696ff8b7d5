// Texts of the warehouses page.
export const vi = {
  md: {
    warehouses: {
      title: 'Kho',
      subtitle: 'Quản lý danh sách kho hàng',
      add: 'Thêm kho',
      editTitle: 'Sửa kho',
      search: 'Tìm kho...',
      colCode: 'Mã kho',
      colName: 'Tên kho',
      colAddress: 'Địa chỉ',
      fCode: 'Mã kho',
      fName: 'Tên kho',
      fAddress: 'Địa chỉ',
      deleteTitle: 'Xoá kho',
      deleteConfirm: 'Xoá kho "{{name}}"?',
    },
  },
}

export const en: typeof vi = {
  md: {
    warehouses: {
      title: 'Warehouses',
      subtitle: 'Manage the list of warehouses',
      add: 'Add warehouse',
      editTitle: 'Edit warehouse',
      search: 'Search warehouses...',
      colCode: 'Code',
      colName: 'Warehouse name',
      colAddress: 'Address',
      fCode: 'Warehouse code',
      fName: 'Warehouse name',
      fAddress: 'Address',
      deleteTitle: 'Delete warehouse',
      deleteConfirm: 'Delete warehouse "{{name}}"?',
    },
  },
}
