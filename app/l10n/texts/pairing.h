// The texts of the pairing page (app/src/ui/account/pairing_pages): signing this device in by
// pairing it with one that is already signed in. The failed view's sentence is the sync
// service's (SyncTexts::pairingFailed).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_PAIRING_TEXTS(T, S, C) \
  T(title, "Sign in with another device", "Đăng nhập bằng thiết bị khác") \
  T(back, "Back", "Quay lại") \
  T(expired, "This code has expired.", "Mã đã hết hạn.") \
  T(newCode, "New code", "Tạo mã mới") \
  T(scanThis, "On a device that is already signed in, open Settings › Add a device and scan this code. No passphrase needed.", "Trên thiết bị đã đăng nhập, mở Cài đặt › Thêm thiết bị rồi quét mã này. Không cần cụm mật khẩu.") \
  T(qrName, "Pairing code for this device", "Mã ghép đôi của thiết bị này") \
  T(waiting, "Waiting for the other device…", "Đang chờ thiết bị kia…") \
  T(checkCode, "Check that the other device shows this same code", "Kiểm tra thiết bị kia có hiện đúng mã này không") \
  T(confirmThere, "Then confirm on the other device. This one signs in by itself.", "Rồi xác nhận trên thiết bị kia. Máy này sẽ tự đăng nhập.")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(PairingTexts, BRIMGORN_PAIRING_TEXTS)
}  // namespace brimgorn::l10n
