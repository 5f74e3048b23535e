#pragma once

#include "shell/VLRViewController.h"

namespace vellora {

// The application's controller: the launch view covers the page from the first frame.
class MainViewController : public VLRViewController {
  public:
    void viewDidLoad() override;
};

}  // namespace vellora
