// placeholder until the scrubber lands
