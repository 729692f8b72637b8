// Saved regions of the screen: a stack of rectangles put back or dropped.
#pragma once

void KitSaveRect(int x1, int y1, int x2, int y2);   // push (whole 8-pixel columns)
void KitRestoreRect(int n);  // n = 0 newest: redraw (the region stays); empty stack: nothing
void KitDropRect(int n);     // remove without drawing (callers pair it with a restore)
int KitSavedRegions();       // for tests
