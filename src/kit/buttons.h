// The two button steps every box needs, below the screens: the error box
// (errors/) waits on its OK button with them as the message boxes do.
#pragma once
#include <span>
#include <string>

struct KitButton;

// Draws area `area` pressed and released again, with a pause each.
void FlashButton(int area, const std::string& caption);
// The same for a button of a screen's table, with its own caption.
void FlashButton(const KitButton& b);
void FlashButton(std::span<const KitButton> table, int area);

// Waits on the OK button (area 0) of a box: Enter, or any key when
// `any_key`, or a click on it; then flashes it and removes the box.
void ConfirmOk(bool any_key);
