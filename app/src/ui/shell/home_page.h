// The home page of the shell. In this build a stand-in: a plain page that names itself, until
// the home page with its pages, sidebar and navigation is built. Key: "home".
#pragma once

#include <QWidget>

class QLabel;

namespace brimgorn {

class HomePage : public QWidget {
  Q_OBJECT

 public:
  explicit HomePage(QWidget *parent = nullptr);

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void retranslate();

  QLabel *_title;
  QLabel *_note;
};

}  // namespace brimgorn
