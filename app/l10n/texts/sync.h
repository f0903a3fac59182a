// The sync service's texts (app/src/services): the failures of the sync run, the account flows
// and pairing, as a screen shows them (failureMessage in sync_failure.h).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_SYNC_TEXTS(T, S, C) \
  T(wrongCredentials, "Email, passphrase or recovery key is incorrect.", \
    "Email, cụm mật khẩu hoặc khóa khôi phục chưa đúng.") \
  T(wrongCode, \
    "Couldn't create the account. The code is wrong or expired, or the email is already registered. Get a " \
    "new code, or sign in if you already have an account.", \
    "Chưa tạo được tài khoản. Mã xác nhận không đúng, đã hết hạn hoặc email đã được đăng ký. Hãy lấy mã " \
    "mới, hoặc đăng nhập nếu bạn đã có tài khoản.") \
  T(wrongResetCode, "Wrong or expired code. Start again to get a new one.", \
    "Mã sai hoặc đã hết hạn. Làm lại để nhận mã mới.") \
  T(networkProblem, "Couldn't sync. Check your connection and try again.", \
    "Chưa đồng bộ được. Kiểm tra kết nối mạng rồi thử lại.") \
  T(serverProblem, "The server has a problem. Try again later.", \
    "Máy chủ đang trục trặc. Bạn thử lại sau ít phút.") \
  T(signedOut, "Your session has ended. Please sign in again.", \
    "Phiên đăng nhập đã hết. Bạn đăng nhập lại nhé.") \
  T(rateLimited, "Too many attempts. Wait a minute and try again.", \
    "Bạn đã thử nhiều lần quá. Đợi một phút rồi thử lại nhé.") \
  T(keyRotated, "Another device changed the keys to your data. Enter your passphrase to keep syncing.", \
    "Một thiết bị khác vừa đổi khóa dữ liệu. Nhập cụm mật khẩu để tiếp tục đồng bộ.") \
  T(passphraseChanged, "The passphrase was reset on another device. Enter the new one to keep syncing.", \
    "Cụm mật khẩu vừa được đặt lại trên một thiết bị khác. Nhập cụm mật khẩu mới để tiếp tục đồng bộ.") \
  T(wrongPassphrase, "This passphrase doesn't open your data.", "Cụm mật khẩu này không mở được dữ liệu của bạn.") \
  T(wrongRecoveryKey, "This recovery key doesn't open your data.", \
    "Khóa khôi phục này không mở được dữ liệu của bạn.") \
  T(vaultFull, \
    "Your sync storage is full, so new changes are kept on this device for now. Delete finished tasks you no " \
    "longer need, then sync again.", \
    "Dung lượng đồng bộ đã đầy, thay đổi mới được giữ tạm trên máy này. Xóa bớt những việc đã xong mà bạn " \
    "không cần nữa, rồi đồng bộ lại.") \
  T(notAPairingCode, "This is not a Brimgorn pairing code.", "Đây không phải mã ghép đôi của Brimgorn.") \
  T(pairingFailed, "Pairing did not work. Start again on both devices.", \
    "Ghép đôi chưa thành công. Bắt đầu lại trên cả hai thiết bị nhé.") \
  T(didNotWork, "That didn't work, please try again.", "Chưa làm được. Bạn thử lại nhé.")
// clang-format on

namespace brimgorn::l10n {
// Builds SyncTexts from the list above, where every entry is a T with a name, the English text and
// then the Vietnamese one. The list takes S and C as well, though it uses neither, because the
// tables share one list shape: TasksTexts does use C for its counted texts. Long texts are written
// as adjacent literals that the compiler joins without adding anything, so each piece but the last
// must end in its own space: "Get a " and "new code" give "Get a new code". Inside the list only
// block comments work, since a line comment ending in a backslash would swallow the next entry.
BRIMGORN_TEXT_TABLE(SyncTexts, BRIMGORN_SYNC_TEXTS)
}  // namespace brimgorn::l10n
