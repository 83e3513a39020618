int placeholderTest = 0;
