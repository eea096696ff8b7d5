// Texts of the period-lock page; merged into the resource tree by ../../i18n.
export const vi = {
  reports: {
    periodLock: {
      title: 'Khoá sổ',
      subtitle: 'Khoá sổ kế toán để ngăn chỉnh sửa dữ liệu trong kỳ đã chốt',
      formTitle: 'Khoá sổ kỳ mới',
      year: 'Năm',
      month: 'Tháng',
      monthName: 'T{{n}}',
      lockButton: 'Khoá sổ kỳ này',
      locked: 'Đã khoá',
      error: 'Lỗi',
      unlock: 'Mở khoá',
      unlockTip: 'Mở khoá không hoàn lại giá vốn đã chốt; sau khi sửa xong hãy khoá lại để tính lại.',
      unlockAsk:
        'Mở khoá sổ kỳ {{period}}? Chỉ Admin/Chủ, Kế toán trưởng, Phó phòng (hoặc vai trò được cấp quyền trong Phân quyền) mới có quyền.',
      unlockWarn: '⚠ Mở khoá không hoàn lại giá vốn đã chốt; sau khi sửa xong hãy khoá lại để tính lại.',
      calendarYear: 'Năm {{year}}',
      stateLocked: 'Đã khoá sổ',
      stateOpen: 'Chưa khoá',
      stateFuture: 'Chưa đến kỳ',
      history: 'Lịch sử khoá sổ',
      colPeriod: 'Kỳ',
      colLockedAt: 'Thời gian khoá',
      colLockedBy: 'Người khoá',
      colYear: 'Năm',
      colMonth: 'Tháng',
      colActions: 'Thao tác',
    },
  },
}

export const en: typeof vi = {
  reports: {
    periodLock: {
      title: 'Period close',
      subtitle: 'Close accounting periods so that their data can no longer be changed',
      formTitle: 'Close a new period',
      year: 'Year',
      month: 'Month',
      monthName: 'M{{n}}',
      lockButton: 'Close this period',
      locked: 'Closed',
      error: 'Error',
      unlock: 'Reopen',
      unlockTip:
        'Reopening does not undo the closed cost; after the corrections close the period again to recompute it.',
      unlockAsk:
        'Reopen period {{period}}? Only Admin/Owner, chief accountant, deputy head (or a role given the right under Permissions) may do this.',
      unlockWarn:
        '⚠ Reopening does not undo the closed cost; after the corrections close the period again to recompute it.',
      calendarYear: 'Year {{year}}',
      stateLocked: 'Closed',
      stateOpen: 'Not closed',
      stateFuture: 'Not yet due',
      history: 'Close history',
      colPeriod: 'Period',
      colLockedAt: 'Closed at',
      colLockedBy: 'Closed by',
      colYear: 'Year',
      colMonth: 'Month',
      colActions: 'Actions',
    },
  },
}
