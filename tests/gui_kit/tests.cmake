# The window test drives a virtual X display.
kinora_use_x_display(test_gui_kit)
