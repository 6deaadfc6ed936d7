passes = (passes or 0) + 1
