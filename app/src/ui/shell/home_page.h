// The home page of the shell. In this build a stand-in: a plain page that names itself, until
// the home page with its pages, sidebar and navigation is built. Keys: "home", "home-title",
// "home-note".
#pragma once

#include "app/src/ui/desktop/placeholder_page.h"

namespace brimgorn {

class HomePage : public desktop::PlaceholderPage {
  Q_OBJECT

 public:
  explicit HomePage(QWidget *parent = nullptr);
};

}  // namespace brimgorn
