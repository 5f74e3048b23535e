/*
 * Sets the launch view to full opacity once the base class's viewDidLoad has run.
 */
#include "app/MainViewController.h"

#include "platform/ui/View.h"

namespace vellora {

void MainViewController::viewDidLoad() {
    VLRViewController::viewDidLoad();
    launchView_->setAlpha(1);
}

}  // namespace vellora
