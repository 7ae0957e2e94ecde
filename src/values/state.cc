/*
 * Defines the scratch text, calendar fields and constant separators the conversions share.
 */
#include "values/state.h"

namespace korva {

char g_number_text[kNumberTextSize];

CalendarFields g_calendar;

const uint16_t kSettings[kSettingsCount] = {'d', ',', '.', 0, 0, 0, 0, 0, 0, '/', ':', '*'};

}  // namespace korva
