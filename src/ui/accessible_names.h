#pragma once
// What a screen reader says for each control of the window: a name and a description in Chinese,
// and which label names which control. Takes the window once its controls exist (found by their
// object names); sets widget properties only and keeps nothing.

class QWidget;

void describe_controls_for_screen_readers(QWidget* window);
