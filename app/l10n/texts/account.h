// The account screens' texts (app/src/ui/account): the account page with its three forms, the
// recovery key page, the questions about another account's data and about local data.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_ACCOUNT_TEXTS(T, S, C) \
  T(syncTitle, "Sync", "Đồng bộ") \
  T(back, "Back", "Quay lại") \
  T(createAccountTab, "Create account", "Đăng ký") \
  T(signInTab, "Sign in", "Đăng nhập") \
  T(advanced, "Advanced", "Nâng cao") \
  T(serverAddress, "Server address", "Địa chỉ máy chủ") \
  T(registerIntro, \
    "Your data is encrypted with your passphrase before it leaves this device. The server can't read it, and " \
    "nobody can reset your passphrase for you.", \
    "Dữ liệu được khóa bằng cụm mật khẩu ngay trên máy rồi mới gửi đi. Máy chủ không đọc được. Nếu quên cụm " \
    "mật khẩu, không ai đặt lại giúp bạn được, kể cả chúng tôi.") \
  S(email, "Email") \
  T(emailError, "Check the email address, like name@example.com", "Email chưa đúng, ví dụ ten@example.com") \
  T(passphrase, "Passphrase", "Cụm mật khẩu") \
  T(passphraseHelp, "A long sentence you can remember, e.g. 4 random words", \
    "Một câu dài mà bạn nhớ được, như bốn từ ngẫu nhiên") \
  T(showPassphrase, "Show the passphrase", "Hiện cụm mật khẩu") \
  T(hidePassphrase, "Hide the passphrase", "Ẩn cụm mật khẩu") \
  /* "Strength: OK" */ \
  T(strength, "Strength: %1", "Độ mạnh: %1") \
  T(repeatPassphrase, "Repeat passphrase", "Nhập lại cụm mật khẩu") \
  T(doesNotMatch, "Doesn't match", "Chưa khớp") \
  /* the address the code went to */ \
  T(codeSent, "We emailed a 6-digit code to %1.", "Đã gửi mã 6 số tới %1.") \
  T(verificationCode, "Verification code", "Mã xác minh") \
  T(sendNewCode, "Send a new code", "Gửi mã mới") \
  T(creatingKeys, "Creating keys…", "Đang tạo khóa bảo mật…") \
  T(sendCode, "Send code", "Gửi mã") \
  T(continueButton, "Continue", "Tiếp tục") \
  T(accountCreatedSignIn, "Your account was created. Sign in with the passphrase you just set.", \
    "Đã tạo tài khoản. Đăng nhập bằng cụm mật khẩu vừa đặt nhé.") \
  T(signInIntro, \
    "Sign in to sync your data across devices. Brimgorn asks you before adding data from this device to your " \
    "account.", \
    "Đăng nhập để đồng bộ dữ liệu giữa các thiết bị. Brimgorn sẽ hỏi bạn trước khi thêm dữ liệu trên máy này " \
    "vào tài khoản.") \
  T(forgotPassphrase, "Forgot your passphrase?", "Quên cụm mật khẩu?") \
  T(unlocking, "Unlocking…", "Đang mở khóa…") \
  T(signIn, "Sign in", "Đăng nhập") \
  T(signInWithDevice, "Sign in with another device", "Đăng nhập bằng thiết bị khác") \
  T(recoverIntro, \
    "Enter your email and recovery key to reset your passphrase. Your data stays as it is.", \
    "Nhập email và khóa khôi phục để đặt lại cụm mật khẩu. Dữ liệu của bạn vẫn được giữ nguyên.") \
  T(recoveryKey, "Recovery key", "Khóa khôi phục") \
  S(recoveryKeyHint, "XXX-XXX-…") \
  T(newPassphrase, "New passphrase", "Cụm mật khẩu mới") \
  T(recovering, "Recovering…", "Đang khôi phục…") \
  T(recover, "Recover", "Khôi phục") \
  T(startOver, "Lost the recovery key too? Start over by email", \
    "Mất cả khóa khôi phục? Làm lại từ đầu bằng email") \
  T(startOverTitle, "Start over", "Làm lại từ đầu") \
  T(recoveryKeyTypo, "The recovery key has a typo. Check each group.", \
    "Khóa khôi phục có chỗ gõ nhầm. Bạn soát lại từng nhóm nhé.") \
  T(syncIsOn, "Sync is on.", "Đã bật đồng bộ.") \
  T(keyIntro, \
    "This is the only way to open your data if you forget your passphrase. Nobody, including Brimgorn, can " \
    "recover it for you.", \
    "Nếu quên cụm mật khẩu, đây là cách duy nhất để mở lại dữ liệu. Không ai lấy lại giúp bạn được, kể cả " \
    "Brimgorn.") \
  T(copy, "Copy", "Sao chép") \
  T(keyAdvice, \
    "Save it in a password manager, or write it on paper and keep it somewhere safe. Anyone who has it can open " \
    "your data.", \
    "Cất vào trình quản lý mật khẩu, hoặc chép ra giấy và để ở nơi an toàn. Ai có khóa này cũng mở được dữ liệu " \
    "của bạn.") \
  T(savedKey, "I saved my recovery key", "Tôi đã cất khóa khôi phục") \
  T(typeBack, "Type these back to confirm you saved it correctly:", \
    "Nhập lại các nhóm dưới đây để chắc là bạn đã chép đúng:") \
  /* "Group 3" */ \
  T(group, "Group %1", "Nhóm %1") \
  T(createAccount, "Create account", "Tạo tài khoản") \
  T(copied, "Copied. It will be cleared from the clipboard in 1 minute.", \
    "Đã sao chép. Sau 1 phút sẽ tự xóa khỏi bộ nhớ tạm.") \
  T(cancelSignUpTitle, "Cancel sign-up?", "Hủy đăng ký?") \
  T(cancelSignUpText, \
    "If you leave now, the account won't be created and this recovery key will no longer work.", \
    "Nếu thoát bây giờ, tài khoản sẽ không được tạo và khóa khôi phục này sẽ không còn hiệu lực.") \
  T(stay, "Stay", "Ở lại") \
  T(cancelSignUp, "Cancel sign-up", "Hủy đăng ký") \
  T(otherDataTitle, "This device has data from another account", "Máy này còn dữ liệu của tài khoản khác") \
  T(otherDataText, \
    "You can add this data to the current account. What has already synced stays in the old account.", \
    "Bạn có thể thêm dữ liệu này vào tài khoản hiện tại. Dữ liệu đã đồng bộ vẫn được giữ trong tài khoản cũ.") \
  T(otherDataRecovering, "Your new passphrase is saved and won't change, whatever you choose.", \
    "Cụm mật khẩu mới đã được lưu và sẽ không thay đổi dù bạn chọn cách nào.") \
  T(cancel, "Cancel", "Hủy") \
  T(eraseFromDevice, "Erase from this device", "Xóa khỏi máy") \
  T(addToNewAccount, "Add to new account", "Thêm vào tài khoản mới") \
  T(addToThisAccount, "Add to this account", "Thêm vào tài khoản này") \
  T(eraseTitle, "Erase this data from the device?", "Xóa dữ liệu khỏi máy?") \
  T(eraseText, "Anything that hasn't synced will be gone for good.", \
    "Phần chưa đồng bộ sẽ mất hẳn, không lấy lại được.") \
  T(erase, "Erase", "Xóa") \
  T(localDataTitle, "Add this device's tasks to your account?", "Thêm việc trên máy này vào tài khoản?") \
  T(localDataText, \
    "If you discard them, only the tasks on this device that haven't synced are deleted. Your account stays as " \
    "it is.", \
    "Nếu chọn xóa, chỉ những việc chưa đồng bộ trên máy này bị xóa. Dữ liệu trong tài khoản vẫn giữ nguyên.") \
  T(discard, "Discard", "Xóa khỏi máy") \
  T(addToAccount, "Add to account", "Thêm vào tài khoản")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(AccountTexts, BRIMGORN_ACCOUNT_TEXTS)
}  // namespace brimgorn::l10n
