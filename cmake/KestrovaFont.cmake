# font is added with the editor
