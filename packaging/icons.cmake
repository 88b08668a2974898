# The hicolor sizes the launcher's icon is installed in; the front-end build
# renders assets/resources/icon-<N>.png for each of them.
set(EF_ICON_SIZES 16 32 48 64 128 256)
