/*
 * Builds the chips, sliders and switch once, then keeps them in step with the focus sound
 * providers. A click or a slider move only calls set() on a notifier; the watching callback given
 * to state::follow then writes the new value to the widgets. Chips and values are tied by index:
 * chip 0 is no choice, chip i is entry i - 1 of focusTracks or focusSounds. The preparing track
 * comes another way, from a listener on the audio through showPreparing() to spin(), which draws
 * the ring.
 */
#include "app/src/ui/focus/focus_sound_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/painted_icon.h"
#include "app/src/ui/theme/switch.h"

namespace brimgorn::focus {
namespace {

constexpr int kMaxWidth = 420;
// QSlider holds whole numbers, so a level from 0 to 1 is kept in thousandths: 0.7 stands at 700,
// and position 250 sets 0.25.
constexpr int kLevelSteps = 1000;

// The value of the chip at `index` of a list that starts with none.
template <class Value, std::size_t N>
std::optional<Value> valueAt(const std::array<Value, N> &values, std::size_t index) {
  // The index may run from 0 to N inclusive, one more than the array holds, which is why the chip
  // arrays have 1 + size() entries.
  if (index == 0) return std::nullopt;
  return values[index - 1];
}

template <class Value>
QString chipKey(const char *prefix, std::optional<Value> value) {
  if (!value) return QString::fromLatin1(prefix) + QStringLiteral("null");
  // A string_view need not end in a zero byte, so its length is passed along. A track named
  // "lateLantern" gives "focus-music-lateLantern".
  const std::string_view name = nameOf(*value);
  return QString::fromLatin1(prefix) + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// A row of chips that wraps: left-aligned in full, centred otherwise.
QWidget *chipRow(QWidget *parent, bool full, std::span<kit::Chip *const> chips) {
  auto *row = new QWidget(parent);
  auto *flow = new kit::FlowLayout(row, 8, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->setCentred(!full);
  for (kit::Chip *chip : chips) {
    // The chips were made as children of the picker; from here the row owns them.
    chip->setParent(row);
    flow->addWidget(chip);
  }
  return row;
}

QLabel *sectionLabel(QWidget *parent, const QString &key) {
  auto *label = new QLabel(parent);
  label->setObjectName(key);
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setContentsMargins(0, 16, 0, 8);
  return label;
}

// A level: its label 72 wide, then the slider over the rest of the row.
QWidget *levelRow(QWidget *parent, QLabel *&label, QSlider *&slider, const QString &key) {
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(0);
  // `label` and `slider` are references to the picker's fields, filled in here. The compact picker
  // doesn't call this function, so its fields stay null and later code has to test them.
  label = new QLabel(row);
  label->setFixedWidth(72);
  slider = new QSlider(Qt::Horizontal, row);
  slider->setObjectName(key);
  slider->setRange(0, kLevelSteps);
  layout->addWidget(label);
  layout->addWidget(slider, 1);
  return row;
}

// Carries a provider's level to the slider. While the handle is held the user's position leads,
// and moving it here would pull it from under the pointer.
void followLevel(QSlider *slider, double level) {
  if (slider->isSliderDown()) return;
  // Without the blocker setValue() would emit valueChanged, and the handler would store the
  // rounded level over the exact one: 0.3337 goes to 334 and would come back as 0.334.
  const QSignalBlocker quiet(slider);
  slider->setValue(static_cast<int>(std::lround(level * kLevelSteps)));
}

// A circular progress ring, 14 × 14 with a stroke of 2, as a chip's leading icon; `angle` turns it.
QIcon progressRing(const QColor &colour, int angle) {
  return theme::paintedIcon(18, [colour, angle](QPainter &p) {
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
    // sign turns the ring clockwise as `angle` grows. The arc covers 270 degrees and leaves a
    // quarter open. The pen adds 1 on each side of the 12-wide box, which makes the 14.
    p.drawArc(QRectF(3, 3, 12, 12), -angle * 16, 270 * 16);
  });
}

}  // namespace

QString trackName(const l10n::FocusTexts &texts, FocusTrack track) {
  switch (track) {
    case FocusTrack::lateLantern:
      return texts.lateLantern;
    case FocusTrack::morningMist:
      return texts.morningMist;
    // stillLake is answered by the return after the switch, so each path gives a text, even for a
    // value outside the enum. soundName() does the same with brown.
    case FocusTrack::stillLake:
      break;
  }
  return texts.stillLake;
}

QString soundName(const l10n::FocusTexts &texts, FocusSound sound) {
  switch (sound) {
    case FocusSound::rain:
      return texts.rain;
    case FocusSound::ocean:
      return texts.ocean;
    case FocusSound::fire:
      return texts.fire;
    case FocusSound::brown:
      break;
  }
  return texts.brown;
}

FocusSoundPicker::FocusSoundPicker(bool full, QWidget *parent) : QWidget(parent), _full(full) {
  setObjectName(QStringLiteral("focus-sound-picker"));
  // The column is at most 420 wide, inside a row that centres it unless full. Its height then
  // follows the width it really gets, wherever the picker is put: a width limit on the picker
  // itself is not seen when its parent's layout asks for the height at a width.
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto *body = new QWidget(this);
  body->setMaximumWidth(kMaxWidth);
  if (!full) row->addStretch(1);
  row->addWidget(body, full ? 1 : 0);
  if (!full) row->addStretch(1);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // With no alignment a label fills the column and its text starts at the edge; AlignHCenter keeps
  // it at its own width in the middle.
  const Qt::Alignment along = full ? Qt::Alignment() : Qt::AlignHCenter;

  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("focus-sound-title"));
  column->addWidget(_title, 0, along);

  _musicLabel = sectionLabel(this, QStringLiteral("focus-sound-music-label"));
  column->addWidget(_musicLabel, 0, along);
  for (std::size_t i = 0; i < _musicChips.size(); ++i) {
    const std::optional<FocusTrack> track = valueAt(focusTracks, i);
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, QString(), this);
    chip->setObjectName(chipKey("focus-music-", track));
    // Tapping the selected chip sets it again: the none chip is the way to stop the music.
    connect(chip, &kit::Chip::clicked, this, [this, track] {
      if (state::Container *container = state::Container::of(this)) container->notifier(focusTrackProvider)->set(track);
    });
    _musicChips[i] = chip;
  }
  column->addWidget(chipRow(this, full, _musicChips));
  if (full) column->addWidget(levelRow(this, _musicLevelLabel, _musicLevel, QStringLiteral("focus-sound-music-level")));

  _backgroundLabel = sectionLabel(this, QStringLiteral("focus-sound-background-label"));
  column->addWidget(_backgroundLabel, 0, along);
  for (std::size_t i = 0; i < _soundChips.size(); ++i) {
    const std::optional<FocusSound> sound = valueAt(focusSounds, i);
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, QString(), this);
    chip->setObjectName(chipKey("focus-sound-", sound));
    // `sound` is captured by value because the loop variable is gone when the click comes. The
    // container is looked up at each click, and without one the click does nothing.
    connect(chip, &kit::Chip::clicked, this, [this, sound] {
      if (state::Container *container = state::Container::of(this)) container->notifier(focusSoundProvider)->set(sound);
    });
    _soundChips[i] = chip;
  }
  column->addWidget(chipRow(this, full, _soundChips));
  if (full) {
    column->addWidget(levelRow(this, _ambientLevelLabel, _ambientLevel, QStringLiteral("focus-sound-ambient-level")));
  }

  // The chime's switch tile.
  auto *chimeRow = new QWidget(this);
  auto *chimeLayout = new QHBoxLayout(chimeRow);
  chimeLayout->setContentsMargins(0, 12, 0, 0);
  _chimeLabel = new QLabel(chimeRow);
  _chimeLabel->setWordWrap(true);
  _chime = new theme::Switch(chimeRow);
  _chime->setObjectName(QStringLiteral("focus-sound-chime"));
  chimeLayout->addWidget(_chimeLabel, 1);
  chimeLayout->addWidget(_chime);
  column->addWidget(chimeRow);
  connect(_chime, &theme::Switch::toggled, this, [this](bool on) {
    if (state::Container *container = state::Container::of(this)) container->notifier(focusChimeProvider)->set(on);
  });
  for (auto [slider, provider] :
       {std::pair{_musicLevel, &focusMusicLevelProvider}, std::pair{_ambientLevel, &focusAmbientLevelProvider}}) {
    // The compact picker has no sliders, so both pairs hold null there.
    if (!slider) continue;
    connect(slider, &QSlider::valueChanged, this, [this, provider](int value) {
      if (state::Container *container = state::Container::of(this)) {
        // The cast comes before the division; in whole numbers each position below 1000 would give
        // 0. A QSlider reports its value during a drag by default, so the level is set as the
        // handle moves.
        container->notifier(*provider)->set(static_cast<double>(value) / kLevelSteps);
      }
    });
  }

  _spinner = new QTimer(this);
  _spinner->setInterval(50);
  connect(_spinner, &QTimer::timeout, this, [this] { spin(); });

  state::follow(
      this,
      [this](state::Ref ref) {
        // Selection follows the provider and not the click, so a change made elsewhere shows here
        // too. Two empty optionals are equal, which selects chip 0 when nothing is chosen.
        const std::optional<FocusTrack> track = ref.watch(focusTrackProvider);
        for (std::size_t i = 0; i < _musicChips.size(); ++i)
          _musicChips[i]->setSelected(valueAt(focusTracks, i) == track);
        const std::optional<FocusSound> sound = ref.watch(focusSoundProvider);
        for (std::size_t i = 0; i < _soundChips.size(); ++i)
          _soundChips[i]->setSelected(valueAt(focusSounds, i) == sound);
        if (_musicLevel) followLevel(_musicLevel, ref.watch(focusMusicLevelProvider));
        if (_ambientLevel) followLevel(_ambientLevel, ref.watch(focusAmbientLevelProvider));
        {
          // setChecked() would emit toggled, and its handler would set the provider from inside
          // the callback that is reading it.
          const QSignalBlocker quiet(_chime);
          _chime->setChecked(ref.watch(focusChimeProvider));
        }
        std::shared_ptr<FocusAudio> audio = ref.watch(focusAudioProvider);
        // The callback runs again for changes that leave the audio as it was, so the listener is
        // made anew only when the provider gives another object. Holding the shared pointer keeps
        // that object alive.
        if (audio != _audio) {
          _audio = std::move(audio);
          _preparingListening =
              _audio->listenPreparing([this](const std::optional<FocusTrack> &t) { showPreparing(t); });
        }
        // Reads the present state as well, so a picker opened while a file is being made shows the
        // ring without waiting for the next change.
        showPreparing(_audio->preparing());
      },
      [this] {
        const l10n::FocusTexts &t = l10n::FocusTexts::of(this);
        const theme::TextTheme &text = theme::of(this).text;
        _title->setText(_full ? t.soundTitleFull : t.soundTitle);
        _title->setFont((_full ? text.titleMedium : text.titleSmall).font(font()));
        // Upper-cased by the rules of the text's language.
        _musicLabel->setText(locale().toUpper(t.musicSection));
        _backgroundLabel->setText(locale().toUpper(t.backgroundSection));
        for (QLabel *label : {_musicLabel, _backgroundLabel}) label->setFont(text.labelSmall.font(font()));
        for (std::size_t i = 0; i < _musicChips.size(); ++i) {
          const std::optional<FocusTrack> track = valueAt(focusTracks, i);
          _musicChips[i]->setText(track ? trackName(t, *track) : t.soundOff);
        }
        for (std::size_t i = 0; i < _soundChips.size(); ++i) {
          const std::optional<FocusSound> sound = valueAt(focusSounds, i);
          _soundChips[i]->setText(sound ? soundName(t, *sound) : t.soundOff);
        }
        if (_musicLevelLabel) _musicLevelLabel->setText(t.musicLevel);
        if (_ambientLevelLabel) _ambientLevelLabel->setText(t.soundLevel);
        for (QLabel *label : {_musicLevelLabel, _ambientLevelLabel}) {
          if (label) label->setFont(text.bodySmall.font(font()));
        }
        _chimeLabel->setText(t.chime);
        _chime->setAccessibleName(t.chime);
        for (kit::Chip *chip : _musicChips) chip->updateGeometry();
        // The ring's colour is fixed in its icon, so it is drawn again for the new theme. With
        // nothing being prepared this returns at once.
        spin();
      });
}

FocusSoundPicker::~FocusSoundPicker() = default;

// Marks the chip of `track` as preparing and clears the mark and the icon of the others; nullopt
// clears the whole row.
void FocusSoundPicker::showPreparing(std::optional<FocusTrack> track) {
  _preparing = track;
  for (std::size_t i = 0; i < _musicChips.size(); ++i) {
    // The first test is needed: chip 0 has the value nullopt, so without it "nothing is being
    // made" would match the none chip.
    const bool preparing = track && valueAt(focusTracks, i) == track;
    _musicChips[i]->setProperty("preparing", preparing);
    if (!preparing) _musicChips[i]->setLeadingIcon(QIcon());
  }
  // The ring turns only while motion is on; it shows either way.
  if (track && kit::motion::enabled(this)) {
    _spinner->start();
  } else {
    _spinner->stop();
  }
  // Draws the first ring at once and not one interval later; with motion off it is the only call
  // made here that draws it.
  spin();
}

void FocusSoundPicker::spin() {
  // Without this return an empty _preparing would equal chip 0's value and put the ring on the
  // none chip.
  if (!_preparing) return;
  // One step is 30 degrees, so 12 ticks of 50 ms make a full turn in 0.6 seconds. After 330 the
  // angle goes back to 0.
  _spinAngle = (_spinAngle + 30) % 360;
  const QColor colour = palette().color(QPalette::ButtonText);
  for (std::size_t i = 0; i < _musicChips.size(); ++i) {
    if (valueAt(focusTracks, i) == _preparing) _musicChips[i]->setLeadingIcon(progressRing(colour, _spinAngle));
  }
}

}  // namespace brimgorn::focus
