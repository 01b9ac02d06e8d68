#include "features/feedback/presentation/FeedbackViewModel.h"
