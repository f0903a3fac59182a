// The texts of the focus screens (app/src/ui/focus): the focus length chips, the sound picker
// and the sound bar. The focus page is a place (places.h).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_FOCUS_TEXTS(T, S, C) \
  /* A focus length: "25 min". */ \
  T(minutes, "%1 min", "%1 phút") \
  /* The music tracks and ambient sounds, and no choice in either list. */ \
  T(lateLantern, "Late lantern", "Đèn khuya") \
  T(morningMist, "Morning mist", "Sương sớm") \
  T(stillLake, "Still lake", "Hồ lặng") \
  T(rain, "Rain", "Tiếng mưa") \
  T(ocean, "Ocean waves", "Sóng biển") \
  T(fire, "Crackling fire", "Lửa tí tách") \
  T(brown, "Brown noise", "Tiếng ồn nâu") \
  T(soundOff, "Off", "Tắt") \
  /* The sound picker: its title in the sheet and on the choose screen, its sections, levels and chime. */ \
  T(soundTitleFull, "Sound while you focus", "Âm thanh khi tập trung") \
  T(soundTitle, "Sound", "Âm thanh") \
  T(musicSection, "Brimgorn music", "Nhạc của Brimgorn") \
  T(backgroundSection, "Background sound", "Âm nền") \
  T(musicLevel, "Music", "Nhạc") \
  T(soundLevel, "Sound", "Âm nền") \
  T(chime, "Chime when time is up", "Chuông báo khi hết giờ") \
  /* The sound bar: the choice joined ("Late lantern + Rain"), or none, and its hint. */ \
  S(soundJoin, " + ") \
  T(noSound, "No sound", "Không có âm thanh") \
  T(changeSound, "Tap to change music, sound or volume", "Chạm để đổi nhạc, âm nền hoặc âm lượng") \
  T(chooseSound, "Tap to choose music or a background sound", "Chạm để chọn nhạc hoặc âm nền")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(FocusTexts, BRIMGORN_FOCUS_TEXTS)
}  // namespace brimgorn::l10n
