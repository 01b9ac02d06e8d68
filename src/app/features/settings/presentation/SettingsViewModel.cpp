#include "features/settings/presentation/SettingsViewModel.h"
